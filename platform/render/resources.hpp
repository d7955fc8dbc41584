#pragma once
// Where the render layer's resources live under the content folder (private to platform/render).
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// A relative path of plain names: no "..", no leading "/", no odd characters.
bool safe_content_path(std::string_view path);
// "Node/Trans" -> <content>/<folder>/Node/Trans<extension>; "x/y.json" -> <content>/x/y.json.
std::filesystem::path resource_file(const std::string& path, std::string_view folder, std::string_view extension);
void register_render_resource_loaders();

}  // namespace platform
