// The folder picker and the system's default handler for addresses.
#include <cstdio>

#include "platform/gtk/gtk_platform.hpp"

namespace zembra::host::gtk {

std::optional<std::string> GtkPlatform::pick_folder(const std::string& title) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::optional<std::string> folder;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (path != nullptr) folder = path;  // raw file-name bytes; the command makes them text
    g_free(path);
  }
  g_object_unref(chooser);
  return folder;
}

Result<void> GtkPlatform::open_address(const std::string& address) {
  GError* error = nullptr;
  if (gtk_show_uri_on_window(window_, address.c_str(), GDK_CURRENT_TIME, &error)) return {};
  Failure failure{error->message};
  g_error_free(error);
  std::fprintf(stderr, "zembra: the system handler did not open the address: %s\n", failure.text.c_str());
  return failure;
}

}  // namespace zembra::host::gtk
