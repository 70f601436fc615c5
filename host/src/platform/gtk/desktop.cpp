// The folder picker and the system's default handler for addresses.
#include <cstdio>

#include "platform/gtk/gtk_platform.hpp"

namespace zembra::host::gtk {

std::optional<std::string> GtkPlatform::pick_folder(const std::string& title) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  std::optional<std::string> folder;
  // Runs a nested main loop until the user answers, so timers and other sources can fire before
  // this returns.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (path != nullptr) folder = path;  // raw file-name bytes; the command makes them text
    // GTK allocated the string and `folder` holds a copy; g_free accepts null.
    g_free(path);
  }
  g_object_unref(chooser);
  return folder;
}

namespace {

// Runs a native chooser (the desktop portal's where one runs) and answers the chosen file's path.
std::optional<std::string> run_file_chooser(GtkFileChooserNative* chooser) {
  std::optional<std::string> file;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (path != nullptr) file = path;
    g_free(path);
  }
  // Drops the reference the caller created, so `chooser` must not be used after this function.
  g_object_unref(chooser);
  return file;
}

}  // namespace

std::optional<std::string> GtkPlatform::pick_save_file(const std::string& title, const std::string& suggested_name) {
  // After the window is gone window_ is null, and GTK then shows the dialog without a parent.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested_name.c_str());
  return run_file_chooser(chooser);
}

std::optional<std::string> GtkPlatform::pick_open_file(const std::string& title,
                                                       const std::vector<std::string>& extensions) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileFilter* filter = gtk_file_filter_new();
  // Grows into the label of the filter: {".csv", ".txt"} gives "*.csv, *.txt".
  std::string name;
  for (const auto& extension : extensions) {
    name += (name.empty() ? "*" : ", *") + extension;
    // Patterns match case-sensitively, and banks write STATEMENT.CSV as often as statement.csv.
    std::string upper = extension;
    // Changes only a to z, whatever the locale, so the bytes of UTF-8 letters stay intact. ".csv"
    // ends up with the patterns "*.csv" and "*.CSV".
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    gtk_file_filter_add_pattern(filter, ("*" + extension).c_str());
    gtk_file_filter_add_pattern(filter, ("*" + upper).c_str());
  }
  gtk_file_filter_set_name(filter, name.c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // the chooser takes the filter
  return run_file_chooser(chooser);
}

Result<void> GtkPlatform::open_address(const std::string& address) {
  GError* error = nullptr;
  // Does not go through live_window(): GTK accepts a null parent, so an address can be opened even
  // when no window is attached.
  if (gtk_show_uri_on_window(window_, address.c_str(), GDK_CURRENT_TIME, &error)) return {};
  // GTK fills `error` when it answers FALSE, and it is owned here: the message is copied into the
  // Failure before the error is freed.
  Failure failure{error->message};
  g_error_free(error);
  std::fprintf(stderr, "zembra: the system handler did not open the address: %s\n", failure.text.c_str());
  return failure;
}

}  // namespace zembra::host::gtk
