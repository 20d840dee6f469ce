/*
 * Shows a GTK file or folder chooser for a page command and answers the call when the dialog
 * responds. show_open_dialog reads the options, sets up the chooser and passes the options and the
 * responder on in a heap-allocated OpenDialog, carried as the signal's user data. on_response
 * takes that object back, builds the answer and drops the dialog. The command returns right after
 * the dialog is shown, so nothing the callback needs may live on its stack.
 */
#include "shell/dialog_plugin.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/no_throw.hpp"
#include "shell/dialog_options.hpp"
#include "shell/shell.hpp"

namespace zl::shell {

namespace {

// One open dialog and the call it answers; freed when the dialog closes.
struct OpenDialog {
  OpenDialogOptions options;
  Responder responder;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* f = files; f; f = f->next) {
    // Only files with a local path can be handed to the native commands.
    if (char* path = g_file_get_path(G_FILE(f->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // The caller owns both the list and the file objects in it, so both are released here.
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// GTK calls this: a throw is answered as an error and goes no further.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes over the object show_open_dialog allocated, so it is freed on every way out. It sits
  // outside the guarded block because the reject after a throw still needs the responder.
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  auto thrown = platform::catching([&] {
    std::vector<std::string> paths;
    // Any other response, such as cancelling, leaves the list empty and is answered with null, not
    // with an error.
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    auto answer = open_dialog_answer(open->options, paths);
    if (answer.ok()) {
      open->responder.resolve(std::move(*answer));
    } else {
      open->responder.reject_text(answer.error().display());
    }
  });
  if (thrown) open->responder.reject_text(thrown->display());
  // Drops the reference gtk_file_chooser_native_new returned; GTK does not own native dialogs as
  // it owns ordinary windows.
  g_object_unref(dialog);
}

void start_at(GtkFileChooser* chooser, const OpenDialogOptions& options) {
  if (!options.default_path || options.default_path->empty()) return;
  const char* path = options.default_path->c_str();
  if (g_file_test(path, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path);
  } else if (!options.directory && g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
    gtk_file_chooser_set_filename(chooser, path);
  } else {
    // For a path that does not exist, or a file when a folder is wanted, the nearest start is its
    // parent: a missing /data/a.txt opens /data if that is a folder.
    char* parent = g_path_get_dirname(path);
    if (g_file_test(parent, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, parent);
    g_free(parent);
  }
}

void show_open_dialog(Invocation&& call, GtkWindow* parent) {
  auto options = read_open_dialog_options(read_plugin_args(call));
  if (!options.ok()) return void(call.responder.reject_text(options.error().display()));

  const bool folders = options->directory;
  const std::string title = options->title.value_or(folders ? "Select Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      folders ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options->multiple);
  for (const auto& f : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& extension : f.extensions) {
      if (auto pattern = extension_pattern(extension)) gtk_file_filter_add_pattern(filter, pattern->c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  start_at(chooser, *options);

  // The options are moved away here, so the chooser must be fully set up before this point. The
  // raw pointer belongs to on_response from now on.
  auto* open = new OpenDialog{std::move(*options), std::move(call.responder)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void add_dialog_commands(PluginTable& table, std::function<GtkWindow*()> parent) {
  table["plugin:dialog|open"] = [parent = std::move(parent)](Invocation&& call) {
    show_open_dialog(std::move(call), parent ? parent() : nullptr);
  };
}

void register_dialog_plugin(Shell& shell) {
  PluginTable table;
  // The shell is captured by reference and asked for its window at each call, so it must outlive
  // the registered command.
  add_dialog_commands(table, [&shell] { return shell.native_window(); });
  for (auto& [name, command] : table) shell.add_plugin_command(name, std::move(command));
}

}  // namespace zl::shell
