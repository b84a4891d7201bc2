/*
 * Keeps the installed sink and each thread's stack of open span names; nothing is recorded while
 * no sink is installed.
 */
#include "tarmelix/common/log.hpp"

namespace tarmelix::log {
namespace detail {

std::atomic<Sink*> current_sink{nullptr};

namespace {
// Spans are per thread: a span opened on one thread never labels another thread's events.
thread_local std::vector<std::string> open_spans;
}  // namespace

// Reloads the sink, which may have been removed since enabled(); each event copies this thread's
// span stack.
void dispatch(Level level, std::string_view message, std::vector<Field> fields) {
    Sink* sink = current_sink.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    sink->on_event(Event{level, std::string(message), std::move(fields), open_spans});
}

}  // namespace detail

void set_sink(Sink* sink) { detail::current_sink.store(sink, std::memory_order_release); }

Span::Span(std::string_view name, std::initializer_list<Field> fields) {
    Sink* sink = detail::current_sink.load(std::memory_order_acquire);
    if (sink == nullptr) return;
    active_ = true;
    detail::open_spans.emplace_back(name);
    sink->on_span_enter(name, std::vector<Field>(fields));
}

// Pops only if the constructor pushed, keeping the stack balanced when the sink changed; the exit
// goes to the sink installed now, if any.
Span::~Span() {
    if (!active_) return;
    std::string name = std::move(detail::open_spans.back());
    detail::open_spans.pop_back();
    if (Sink* sink = detail::current_sink.load(std::memory_order_acquire)) sink->on_span_exit(name);
}

// The first field with that name wins.
const FieldValue* find_field(const Event& event, std::string_view name) {
    for (const Field& field : event.fields)
        if (field.name == name) return &field.value;
    return nullptr;
}

}  // namespace tarmelix::log
