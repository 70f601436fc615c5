// The bridge between a real web view and the host, without the rest of the
// app: calls settle with their value or a plain-text rejection, events reach
// only their listeners, and data crosses as data. Runs its own Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>

#include "bridge_channel.hpp"

namespace zembra::app {
namespace {

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int numbers[2];
    ASSERT_EQ(pipe(numbers), 0);
    server_ = fork();
    if (server_ == 0) {
      close(numbers[0]);
      const std::string fd = std::to_string(numbers[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(numbers[1]);
    // Xvfb writes the number and the line break separately; closing the pipe
    // before the line break arrives makes it give up.
    std::string display;
    char byte;
    while (read(numbers[0], &byte, 1) == 1 && byte != '\n') display += byte;
    close(numbers[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void TearDown() override {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }

 private:
  pid_t server_ = -1;
};

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

void run_until(const bool& done) {
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

class BridgeChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = webkit_web_context_new_ephemeral();
    content_ = webkit_user_content_manager_new();
    channel_ = std::make_unique<BridgeChannel>(
        content_, PageConfig{"http://127.0.0.1:9", "http://127.0.0.1:9/", "0.12.0"},
        [this](const std::string& command, const Json& args, std::shared_ptr<PageReply> reply) {
          on_call(command, args, std::move(reply));
        });
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr)));
    bool loaded = false;
    const gulong handler =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(view_, "<!doctype html><html><body></body></html>", "http://127.0.0.1/");
    run_until(loaded);
    g_signal_handler_disconnect(view_, handler);
  }

  void TearDown() override {
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    channel_.reset();
    g_object_unref(content_);
    g_object_unref(context_);
  }

  // Runs an async function body in the page and answers its awaited result,
  // which the body returns as JSON text so key order survives.
  Json page(const char* body) {
    struct Outcome {
      bool done = false;
      std::string text;
      std::string error;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        view_, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value != nullptr) {
            gchar* text = jsc_value_to_string(value);
            out->text = text;
            g_free(text);
            g_object_unref(value);
          } else {
            out->error = error->message;
            g_error_free(error);
          }
          out->done = true;
        },
        &outcome);
    run_until(outcome.done);
    if (!outcome.error.empty()) throw std::runtime_error(outcome.error);
    return Json::parse(outcome.text);
  }

  std::function<void(const std::string&, const Json&, std::shared_ptr<PageReply>)> on_call;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<BridgeChannel> channel_;
  WebKitWebView* view_ = nullptr;
};

constexpr char kInvoke[] = R"(
  const outcome = await window.zembraHost.invoke("save_zembra_data", { data: "x", dataDir: null }).then(
    (value) => ({ value }), (error) => ({ error, type: typeof error }));
  return JSON.stringify(outcome);)";

TEST_F(BridgeChannelTest, CallCarriesCommandAndArguments) {
  std::string seen_command;
  Json seen_args;
  on_call = [&](const std::string& command, const Json& args, std::shared_ptr<PageReply> reply) {
    seen_command = command;
    seen_args = args;
    reply->resolve(Json::object({{"b", 1}, {"a", Json::array({"x", nullptr})}}));
  };
  EXPECT_EQ(page(kInvoke).dump(), R"({"value":{"b":1,"a":["x",null]}})");
  EXPECT_EQ(seen_command, "save_zembra_data");
  EXPECT_EQ(seen_args.dump(), R"({"data":"x","dataDir":null})");
}

struct SettleCase {
  const char* name;
  std::function<void(std::shared_ptr<PageReply>)> answer;
  const char* outcome;
};

class CallSettles : public BridgeChannelTest, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(CallSettles, WithItsValueOrPlainTextRejection) {
  on_call = [](const std::string&, const Json&, std::shared_ptr<PageReply> reply) {
    GetParam().answer(std::move(reply));
  };
  EXPECT_EQ(page(kInvoke).dump(), GetParam().outcome);
}

void PrintTo(const SettleCase& settle_case, std::ostream* out) { *out << settle_case.name; }

INSTANTIATE_TEST_SUITE_P(
    Replies, CallSettles,
    ::testing::Values(SettleCase{"null", [](auto reply) { reply->resolve(nullptr); }, R"({"value":null})"},
                      SettleCase{"rejected",
                                 [](auto reply) { reply->reject("Failed to save config: disk full", "disk"); },
                                 R"({"error":"Failed to save config: disk full","type":"string"})"},
                      SettleCase{"dropped", [](auto) {},
                                 R"({"error":"The host ended the command without an answer","type":"string"})"},
                      SettleCase{"later",
                                 [](auto reply) {
                                   g_idle_add_full(
                                       G_PRIORITY_DEFAULT,
                                       +[](gpointer data) {
                                         (*static_cast<std::shared_ptr<PageReply>*>(data))->resolve(true);
                                         return G_SOURCE_REMOVE;
                                       },
                                       new std::shared_ptr<PageReply>(std::move(reply)),
                                       +[](gpointer data) { delete static_cast<std::shared_ptr<PageReply>*>(data); });
                                 },
                                 R"({"value":true})"},
                      SettleCase{"hostile text", [](auto reply) { reply->resolve("\");window.__pwned=1;//</script>"); },
                                 R"({"value":"\");window.__pwned=1;//</script>"})"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// WebKit drops its idle script context about a second after making it. Large
// messages and their echoes, answered before, across and after that moment,
// must all arrive whole, and the process must survive the context going away
// (it aborted in WebKit's allocator while the host kept a context of its own).
TEST_F(BridgeChannelTest, LargeCallsSurviveWebKitDroppingItsIdleScriptContext) {
  using DelayedEcho = std::pair<std::shared_ptr<PageReply>, std::string>;
  on_call = [](const std::string&, const Json& args, std::shared_ptr<PageReply> reply) {
    auto* echo = new DelayedEcho(std::move(reply), args.at("data").get<std::string>() + "!");
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, args.at("delay").get<guint>(),
        +[](gpointer data) {
          auto* call = static_cast<DelayedEcho*>(data);
          call->first->resolve(call->second);
          return G_SOURCE_REMOVE;
        },
        echo, +[](gpointer data) { delete static_cast<DelayedEcho*>(data); });
  };
  const Json lengths = page(R"(
    const data = JSON.stringify(Array.from({ length: 60000 }, (_, i) => ({ id: "tx-" + i, amount: i * 1.5, note: "ж" + i })));
    const lengths = [];
    for (const delays of [[0, 1300], [1300, 0, 700], [0], [1500, 1500]]) {
      const small = Array.from({ length: 30 }, (_, i) => window.zembraHost.invoke("echo", { data: "s" + i, delay: i * 50 }));
      const replies = await Promise.all(delays.map((delay) => window.zembraHost.invoke("echo", { data, delay })));
      await Promise.all(small);
      lengths.push(...replies.map((reply) => reply.length - data.length));
      await new Promise((resolve) => setTimeout(resolve, 1200));
    }
    return JSON.stringify(lengths);)");
  EXPECT_EQ(lengths, Json::array({1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(BridgeChannelTest, CallRejectsWithCodeAndTextWhereInvokeRejectsWithTextAlone) {
  on_call = [](const std::string&, const Json&, std::shared_ptr<PageReply> reply) {
    reply->reject("Refused data folder name \"..\"", "refused");
  };
  const Json outcome = page(R"(
    const call = await window.zembraHost.call("load_zembra_data", { dataDir: ".." }).catch((error) => error);
    const invoke = await window.zembraHost.invoke("load_zembra_data", { dataDir: ".." }).catch((error) => error);
    return JSON.stringify({ call, invoke });)");
  EXPECT_EQ(outcome.dump(), R"({"call":{"code":"refused","message":"Refused data folder name \"..\""},)"
                            R"("invoke":"Refused data folder name \"..\""})");
}

TEST_F(BridgeChannelTest, EventsSentFromAnotherThreadArriveInOrder) {
  page(
      R"(window.heard = []; await window.zembraHost.listen("progress", (event) => heard.push(event.payload)); return "0";)");
  PageEvents events(view_);
  std::thread([&events] {
    for (int step = 1; step <= 3; ++step) events.send("progress", {{"step", step}});
  }).join();
  Json heard;
  while ((heard = page("return JSON.stringify(heard);")).size() < 3) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(heard.dump(), R"([{"step":1},{"step":2},{"step":3}])");
}

TEST_F(BridgeChannelTest, MalformedRequestIsRejected) {
  on_call = [](const std::string&, const Json&, std::shared_ptr<PageReply>) { FAIL() << "must not dispatch"; };
  // The raw answer is the envelope text the shim would unpack.
  const Json reply =
      page("return await window.webkit.messageHandlers.zembraHost.postMessage(42).catch((error) => error.message);");
  EXPECT_EQ(reply.dump(),
            R"({"ok":false,"error":"Malformed host request: the request is not text","code":"invalid_argument"})");
}

TEST_F(BridgeChannelTest, DeeplyNestedRequestIsRejectedWithoutDispatch) {
  on_call = [](const std::string&, const Json&, std::shared_ptr<PageReply>) { FAIL() << "must not dispatch"; };
  const Json reply = page(R"(
    const deep = "[".repeat(100000) + "]".repeat(100000);
    return await window.webkit.messageHandlers.zembraHost.postMessage(
      `{"command":"save_zembra_data","args":{"data":${deep}}}`).catch((error) => error.message);)");
  EXPECT_EQ(reply.dump(),
            R"({"ok":false,"error":"Malformed host request: nested deeper than 64 levels","code":"invalid_argument"})");
}

TEST_F(BridgeChannelTest, EventsReachOnlyTheirListenersUntilUnlistened) {
  const Json id = page(R"(
    window.got = [];
    const id = await window.zembraHost.listen("update-download-progress", (event) => got.push(event));
    await window.zembraHost.listen("done", () => got.push("done"));
    return JSON.stringify(id);)");
  const Json progress = {{"progress", 0.5}, {"downloadedBytes", 5}, {"totalBytes", 10}, {"status", "downloading"}};
  BridgeChannel::emit(view_, "update-download-progress", progress);
  BridgeChannel::emit(view_, "unheard", "\");window.__pwned=1;//");
  BridgeChannel::emit(view_, "done", nullptr);
  Json got;
  while ((got = page("return JSON.stringify(got);")).size() < 2) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(
      got.dump(),
      Json::array({Json{{"event", "update-download-progress"}, {"id", id}, {"payload", progress}}, "done"}).dump());

  page(("await window.zembraHost.unlisten('update-download-progress', " + id.dump() + "); return '0';").c_str());
  BridgeChannel::emit(view_, "update-download-progress", progress);
  BridgeChannel::emit(view_, "done", nullptr);
  while ((got = page("return JSON.stringify(got);")).size() < 3) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(got.back(), "done");
  EXPECT_EQ(got.size(), 3u);
  EXPECT_TRUE(page("return JSON.stringify(window.__pwned === undefined);").get<bool>());
}

}  // namespace
}  // namespace zembra::app
