#pragma once

// A small structured log facade. Components emit events (level, message, named fields) and
// open spans; nothing is printed unless the embedding process installs a sink. With no sink an
// event costs one relaxed atomic load, so emitting from hot paths is fine.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarmelix::log {

enum class Level { Trace, Debug, Info, Warn };

// Each level's name, indexed by the enum.
inline constexpr std::array<std::string_view, 4> kLevelNames = {"TRACE", "DEBUG", "INFO", "WARN"};

constexpr std::string_view level_name(Level level) {
    return kLevelNames[static_cast<std::size_t>(level)];
}

using FieldValue = std::variant<std::int64_t, std::uint64_t, double, bool, std::string>;

struct Field {
    std::string name;
    FieldValue value;

    Field(std::string_view field_name, std::int64_t v) : name(field_name), value(v) {}
    Field(std::string_view field_name, int v) : name(field_name), value(std::int64_t{v}) {}
    Field(std::string_view field_name, std::uint64_t v) : name(field_name), value(v) {}
    Field(std::string_view field_name, unsigned long long v)
        : name(field_name), value(static_cast<std::uint64_t>(v)) {}
    Field(std::string_view field_name, double v) : name(field_name), value(v) {}
    Field(std::string_view field_name, bool v) : name(field_name), value(v) {}
    Field(std::string_view field_name, std::string v) : name(field_name), value(std::move(v)) {}
    Field(std::string_view field_name, std::string_view v)
        : name(field_name), value(std::string(v)) {}
    Field(std::string_view field_name, const char* v) : name(field_name), value(std::string(v)) {}
};

struct Event {
    Level level;
    std::string message;
    std::vector<Field> fields;
    // Names of the spans open when the event was emitted, outermost first.
    std::vector<std::string> spans;
};

// Receives every event and span boundary while installed.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual void on_event(const Event& event) = 0;
    virtual void on_span_enter(std::string_view /*name*/, const std::vector<Field>& /*fields*/) {}
    virtual void on_span_exit(std::string_view /*name*/) {}
};

// Installs `sink` (nullptr removes it). The caller keeps ownership and must remove the sink
// before destroying it.
void set_sink(Sink* sink);

namespace detail {
extern std::atomic<Sink*> current_sink;
void dispatch(Level level, std::string_view message, std::vector<Field> fields);
}  // namespace detail

inline bool enabled() { return detail::current_sink.load(std::memory_order_relaxed) != nullptr; }

// Emits an event: log::emit(Level::Debug, "step", {{"reward", r}, {"action", "BUY"}}).
inline void emit(Level level, std::string_view message, std::initializer_list<Field> fields = {}) {
    if (!enabled()) return;
    detail::dispatch(level, message, std::vector<Field>(fields));
}

// An RAII span: events emitted while it is alive carry its name.
class Span {
  public:
    explicit Span(std::string_view name, std::initializer_list<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

  private:
    bool active_ = false;
};

// The value of the named field of an event, or nullptr.
const FieldValue* find_field(const Event& event, std::string_view name);

}  // namespace tarmelix::log
