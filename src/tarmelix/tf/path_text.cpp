#include "tarmelix/tf/path_text.hpp"

#include <string_view>

#include "tarmelix/common/utf8.hpp"

namespace tarmelix::tf {

std::string path_text(const std::filesystem::path& path) { return utf8::to_valid(path.native()); }

std::optional<std::string> last_normal_component(const std::filesystem::path& path) {
    // Walk the components from the end by hand: std::filesystem keeps a trailing empty
    // component and "." entries that do not count here.
    std::string_view rest = path.native();
    while (!rest.empty()) {
        std::size_t cut = rest.find_last_of('/');
        std::string_view component = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(0, cut);
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        return utf8::to_valid(component);
    }
    return std::nullopt;
}

}  // namespace tarmelix::tf
