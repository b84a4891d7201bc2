#include "tarmelix/rl/agent.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "tarmelix/common/number_text.hpp"

namespace tarmelix::rl {
namespace {

std::size_t row_index(Action action) {
    switch (action) {
        case Action::Buy:
            return 1;
        case Action::Sell:
            return 2;
        case Action::Hold:
        case Action::Close:
            break;
    }
    return 0;
}

// The best value reachable from a row; NaN entries are skipped, so a row of NaN gives -inf.
double best_value(const QLearningAgent::Row& row) {
    double best = -std::numeric_limits<double>::infinity();
    for (double value : row)
        if (value > best) best = value;
    return best;
}

// Keys are built several times per training step, and consecutive observations share most of
// their numbers (the window of past returns slides by one bar), so the text of recently seen
// values is remembered by their exact bits. A miss simply formats the value again.
class TwoDecimalMemo {
  public:
    void append(std::string& out, double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = entries_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kIndexBits)];
        if (entry.length == 0 || entry.bits != bits) {
            char buffer[common::kFixedTextRoom + 2];
            const std::size_t length = common::write_fixed_text(buffer, sizeof buffer, value, 2);
            if (length > sizeof entry.text) {
                out.append(buffer, length);
                return;
            }
            entry.bits = bits;
            entry.length = static_cast<std::uint8_t>(length);
            std::memcpy(entry.text, buffer, length);
        }
        out.append(entry.text, entry.length);
    }

  private:
    static constexpr int kIndexBits = 8;
    struct Entry {
        std::uint64_t bits = 0;
        std::uint8_t length = 0;  // 0: empty
        char text[31];
    };
    std::array<Entry, std::size_t{1} << kIndexBits> entries_{};
};

// Writes the key of `features` into `key`, reusing its storage.
void write_key(std::string& key, std::span<const double> features) {
    thread_local TwoDecimalMemo memo;
    key.clear();
    key.reserve(features.size() * 6);
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i > 0) key += '|';
        memo.append(key, features[i]);
    }
}

}  // namespace

AgentState::AgentState(std::vector<double> feature_values)
    : features(std::move(feature_values)),
      timestamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count()) {}

std::string QLearningAgent::state_key(std::span<const double> features) {
    std::string key;
    write_key(key, features);
    return key;
}

const std::string& QLearningAgent::key_of(std::span<const double> features) const {
    static const std::string empty_key;
    if (features.empty()) return empty_key;
    for (const CachedKey& cached : recent_keys_) {
        if (cached.features.size() == features.size() &&
            std::memcmp(cached.features.data(), features.data(),
                        features.size() * sizeof(double)) == 0)
            return cached.key;
    }
    CachedKey& slot = recent_keys_[next_slot_];
    next_slot_ = (next_slot_ + 1) % recent_keys_.size();
    slot.features.assign(features.begin(), features.end());
    write_key(slot.key, features);
    return slot.key;
}

QLearningAgent::Row QLearningAgent::row_of(const std::string& key) const {
    const auto found = q_table_.find(key);
    return found == q_table_.end() ? Row{0.0, 0.0, 0.0} : found->second;
}

QLearningAgent::Row QLearningAgent::get_q_values(std::span<const double> features) const {
    return row_of(state_key(features));
}

Action QLearningAgent::act(const AgentState& state) const {
    const Row values = row_of(key_of(state.features));
    switch (exploration_.select_action(values)) {
        case 1:
            return Action::Buy;
        case 2:
            return Action::Sell;
        default:
            return Action::Hold;
    }
}

void QLearningAgent::learn(const AgentState& state, Action action, double reward,
                           const AgentState& next_state, bool done) {
    const std::size_t index = row_index(action);
    // Both reads come before the write, so a transition back to the same key sees old values.
    const double best_next = done ? 0.0 : best_value(row_of(key_of(next_state.features)));
    const std::string& key = key_of(state.features);
    const auto found = q_table_.find(key);
    const double current = found == q_table_.end() ? 0.0 : found->second[index];

    Row& row = found != q_table_.end()
                   ? found->second
                   : q_table_.try_emplace(key, Row{0.0, 0.0, 0.0}).first->second;
    row[index] = learning_rate_ * (reward + best_next * discount_factor_ - current) + current;
    exploration_.decay();
}

}  // namespace tarmelix::rl
