#pragma once

// A log sink that records every event and span while it lives, so a test can check what a
// component emitted:
//
//     tarmelix::log::CapturingSink sink;
//     analyzer.analyze("strong beat");
//     EXPECT_EQ(sink.with_message("sentiment analyzed").size(), 1u);

#include <string>
#include <string_view>
#include <vector>

#include "tarmelix/common/log.hpp"

namespace tarmelix::log {

class CapturingSink : public Sink {
  public:
    CapturingSink() { set_sink(this); }
    ~CapturingSink() override { set_sink(nullptr); }
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;

    void on_event(const Event& event) override { events.push_back(event); }
    void on_span_enter(std::string_view name, const std::vector<Field>&) override {
        entered_spans.emplace_back(name);
    }

    // The events whose message equals `message`, in order.
    std::vector<Event> with_message(std::string_view message) const {
        std::vector<Event> found;
        for (const Event& event : events)
            if (event.message == message) found.push_back(event);
        return found;
    }

    std::vector<Event> events;
    std::vector<std::string> entered_spans;
};

}  // namespace tarmelix::log
