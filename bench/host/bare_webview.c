/* The baseline for the host benchmarks: a bare WebKitGTK window of the same
 * size, with one script message handler, loading a tiny page whose script
 * posts one message as soon as it runs. On that message it creates the folder
 * named by BARE_READY_MARKER, the same signal the benchmark watches for in
 * zembra (its first bridge call creates the config folder). */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><div id=root></div><script>"
    "window.webkit.messageHandlers.ready.postMessage('ready').then(() => {});"
    "</script></body></html>";

static gboolean on_ready(WebKitUserContentManager *content, JSCValue *message, WebKitScriptMessageReply *reply,
                         gpointer data) {
  (void)content;
  (void)message;
  (void)data;
  const char *marker = g_getenv("BARE_READY_MARKER");
  if (marker != NULL) g_mkdir(marker, 0700);
  JSCContext *context = jsc_context_new();
  JSCValue *answer = jsc_value_new_string(context, "{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_object_unref(context);
  return TRUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ready", NULL);
  g_signal_connect(content, "script-message-with-reply-received::ready", G_CALLBACK(on_ready), NULL);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_widget_set_size_request(view, 550, 800);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "bare://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
