// Engine error and warning prints. Any thread. Before the interface is loaded (or when the
// engine lacks the print functions) the text goes to stderr instead.
#pragma once

#include <string_view>

namespace gdx {

void print_error(std::string_view text, const char *function, const char *file, int line);
void print_warning(std::string_view text, const char *function, const char *file, int line);

}  // namespace gdx

#define GDX_ERROR(text) ::gdx::print_error((text), __FUNCTION__, __FILE__, __LINE__)
#define GDX_WARNING(text) ::gdx::print_warning((text), __FUNCTION__, __FILE__, __LINE__)
