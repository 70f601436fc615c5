/* The baseline for the host benchmarks: a bare WebKitGTK window of the same
 * size, with one script message handler, loading a tiny page whose script
 * posts one message as soon as it runs. On that message it creates the folder
 * named by BARE_READY_MARKER, the same signal the benchmark watches for in
 * zembra (its first bridge call creates the config folder).
 *
 * With BARE_PAGE_ROOT set it instead serves that folder (a page build) under
 * bare://app/ and creates the marker when the page has loaded: the same page
 * as zembra's, without the host, for comparing memory; or a page of one line of
 * text, the start-up benchmark's floor for putting anything on the screen. */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string.h>
#include <dirent.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><div id=root></div><script>"
    "window.webkit.messageHandlers.ready.postMessage('ready').then(() => {});"
    "</script></body></html>";

static void mark_ready(void) {
  const char *marker = g_getenv("BARE_READY_MARKER");
  if (marker != NULL) g_mkdir(marker, 0700);
}

static gboolean on_ready(WebKitUserContentManager *content, JSCValue *message, WebKitScriptMessageReply *reply,
                         gpointer data) {
  (void)content;
  (void)message;
  (void)data;
  mark_ready();
  JSCContext *context = jsc_context_new();
  JSCValue *answer = jsc_value_new_string(context, "{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(context);
  return TRUE;
}

/* Files of the page build; unknown paths get the page document. */
static void on_page_request(WebKitURISchemeRequest *request, gpointer root) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  char *file = g_build_filename(root, path, NULL);
  if (strstr(path, "..") != NULL || !g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
    g_free(file);
    file = g_build_filename(root, "index.html", NULL);
  }
  gchar *bytes = NULL;
  gsize size = 0;
  GError *error = NULL;
  if (!g_file_get_contents(file, &bytes, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  gchar *type = g_content_type_guess(file, (const guchar *)bytes, size, NULL);
  gchar *mime = g_content_type_get_mime_type(type);
  if (g_str_has_suffix(file, ".js")) {
    g_free(mime);
    mime = g_strdup("text/javascript");
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(bytes, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, mime);
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
  g_free(file);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) mark_ready();
}

/* As zembra's window does: without a GPU render node, paint on the CPU instead of compositing
 * through a software GL rasteriser, and leave out GTK's GL visuals and WebKit's DMA-BUF renderer,
 * which would only load the software GL driver before the page's processes start. */
static gboolean has_gpu_render_node(void) {
  DIR *dri = opendir("/dev/dri");
  if (dri == NULL) return FALSE;
  gboolean found = FALSE;
  for (struct dirent *entry; !found && (entry = readdir(dri)) != NULL;) found = g_str_has_prefix(entry->d_name, "renderD");
  closedir(dri);
  return found;
}

int main(int argc, char **argv) {
  const gboolean paints_on_cpu = !has_gpu_render_node();
  if (paints_on_cpu) {
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ready", NULL);
  g_signal_connect(content, "script-message-with-reply-received::ready", G_CALLBACK(on_ready), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  if (paints_on_cpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_widget_set_size_request(view, 550, 800);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  const char *page_root = g_getenv("BARE_PAGE_ROOT");
  if (page_root != NULL) {
    webkit_web_context_register_uri_scheme(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view)), "bare",
                                           on_page_request, (gpointer)page_root, NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/");
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "bare://page/");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
