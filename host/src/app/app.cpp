#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <functional>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/commands.hpp"
#include "bridge/registry.hpp"
#include "bridge_channel.hpp"
#include "main_window.hpp"
#include "navigation_policy.hpp"
#include "page_scheme.hpp"
#include "painting.hpp"
#include "paths/xdg.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "service_endpoint.hpp"
#include "single_instance.hpp"
#include "update/start_settings.hpp"
#include "update/update_commands.hpp"
#include "web_context.hpp"

namespace zembra::app {
namespace {

std::filesystem::path app_data_folder() {
  auto folder = host::paths::app_data_folder();
  if (!folder) throw std::runtime_error("no folder for application data: " + folder.failure().text);
  return folder.value();
}

std::filesystem::path web_cache_folder() {
  return std::filesystem::path(g_get_user_cache_dir()) / host::paths::application_id / "webview";
}

PageConfig page_config(const ServiceEndpoint& service) {
  return {service.service_url, service.website_url, ZEMBRA_APP_VERSION};
}

// Routes each page call to the command registry and its outcome back to the page.
PageCall dispatch_to(host::CommandRegistry& commands) {
  return [&commands](const std::string& command, Json args, std::shared_ptr<PageReply> reply) {
    commands.dispatch(command, std::move(args), [reply](host::Outcome outcome) {
      if (outcome) {
        reply->resolve(outcome.value());
      } else {
        reply->reject(outcome.failure().text, host::failure_code_name(outcome.failure().code));
      }
    });
  };
}

void run_on_main_thread(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A termination request ends the main loop like closing the window does, so
// what follows it (writing unwritten documents) still runs.
void end_main_loop_on_termination_signals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

}  // namespace

int run(int argc, char** argv, const LaunchOptions& options) {
  const std::filesystem::path data_folder = app_data_folder();
  const std::unique_ptr<SingleInstance> instance = SingleInstance::claim(data_folder);
  if (!instance) return 0;  // the running instance shows its window instead
  // The window's class is the application identifier, so desktops match it to the menu entry.
  g_set_prgname(std::string(host::paths::application_id).c_str());
  g_set_application_name("Zembra");
  leave_out_gl_when_painting_on_cpu();
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");

  host::gtk::GtkPlatform platform;
  // Outlives everything that can reach it; its destructor writes what is unwritten.
  host::documents::DocumentStore documents(run_on_main_thread);
  // Read while WebKit starts its processes; the page asks for it half a second later.
  documents.read_ahead(data_folder / "last-opened-folder");
  host::CommandRegistry commands;
  host::register_host_commands(commands, platform, documents);
  end_main_loop_on_termination_signals();

  // Before the page loads, so the page gets its address in the injected config.
  const ServiceEndpoint service = connect_service(data_folder);
  WebContext context({data_folder / "webview", web_cache_folder(), options.automation, &documents});
  BridgeChannel bridge(context.content(), page_config(service), dispatch_to(commands));

  MainWindow window({context.context(), context.content(), options.automation});
  PageEvents page_events(window.view());
  host::update::register_update_commands(commands, platform, page_events,
                                         host::update::start_settings(ZEMBRA_UPDATE_PUBLIC_KEY, options.automation));
  NavigationPolicy navigation(window.view(), [&platform](const std::string& address) {
    (void)platform.open_address(address);  // a failure is logged by the opener
  });
  platform.attach_window(window.window(), GTK_WIDGET(window.view()));
  window.on_hidden([&documents] { documents.flush(); });
  context.drive_with_automation(window.view());
  instance->on_present_request([&window] { window.present(); });
  if (auto icon = packed_icon_png()) window.set_icon_png(*icon);

  window.show(WebContext::kPageAddress);
  gtk_main();
  documents.flush();
  return 0;
}

}  // namespace zembra::app
