// FIXED TEXTS: the messages, representations and log events written here are compared byte for
// byte by callers and tests; do not reword them.

#include "tarmelix/core/matrix.hpp"

#include <string>

namespace tarmelix::core {

std::expected<Matrix, ArgumentError> matrix_from_rows(std::span<const std::vector<double>> rows) {
    if (rows.empty()) return std::unexpected(ArgumentError::refused("empty data"));
    const std::size_t cols = rows[0].size();
    if (cols == 0) return std::unexpected(ArgumentError::refused("empty rows"));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() != cols) {
            return std::unexpected(ArgumentError::refused(
                "row 0 has " + std::to_string(cols) + " columns but row " + std::to_string(i) +
                " has " + std::to_string(rows[i].size()) + " columns"));
        }
    }
    Matrix m{rows.size(), cols, {}};
    m.values.reserve(rows.size() * cols);
    for (const auto& row : rows) m.values.insert(m.values.end(), row.begin(), row.end());
    return m;
}

}  // namespace tarmelix::core
