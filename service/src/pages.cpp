#include "pages.hpp"

#include "http_util.hpp"

namespace zembra::service::pages {
namespace {

constexpr std::string_view style = R"css(
:root { color-scheme: light dark; --accent: #3b6fd8; --muted: #6b7280; --card: #ffffff; --bg: #f1f3f7; --line: #d6dae2; }
@media (prefers-color-scheme: dark) { :root { --card: #1d2129; --bg: #12151b; --line: #343a46; --muted: #9aa3b2; } }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: var(--bg);
       font: 14px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
main { width: min(380px, calc(100vw - 32px)); background: var(--card); border: 1px solid var(--line);
       border-radius: 12px; padding: 28px; }
h1 { font-size: 20px; margin: 0 0 4px; }
p { margin: 0 0 16px; color: var(--muted); }
label { display: block; font-weight: 500; margin: 12px 0 4px; }
input { width: 100%; padding: 9px 10px; border: 1px solid var(--line); border-radius: 8px; font: inherit;
        background: transparent; color: inherit; }
input:focus { outline: 2px solid var(--accent); outline-offset: -1px; }
.hint { font-size: 12px; margin: 4px 0 0; }
.error { color: #c62828; background: rgba(198, 40, 40, .08); border-radius: 8px; padding: 8px 10px; }
.actions { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 20px; }
button { padding: 9px 14px; border-radius: 8px; border: 1px solid var(--line); background: transparent;
         color: inherit; font: inherit; cursor: pointer; }
button.primary { background: var(--accent); border-color: var(--accent); color: #fff; }
button.cancel { margin-left: auto; color: var(--muted); }
)css";

std::string page(std::string_view title, std::string_view content) {
  std::string html = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  html += html_escape(title);
  html += "</title><style>";
  html += style;
  html += "</style></head><body><main>";
  html += content;
  html += "</main></body></html>\n";
  return html;
}

std::string notice(std::string_view title, std::string_view text) {
  return page(title, "<h1>" + html_escape(title) + "</h1><p>" + html_escape(text) + "</p>");
}

}  // namespace

std::string product() {
  return page("Zembra",
              "<h1>Zembra</h1>"
              "<p>Personal finance for your desktop: income and expenses by category with monthly limits, "
              "savings goals, and a clear picture of every month.</p>"
              "<p>This is the Zembra account and sync service. Your data stays in step across your devices; "
              "sign in from the Zembra app to use it.</p>");
}

std::string sign_in(const SignInForm& form) {
  std::string content = "<h1>Sign in to Zembra</h1><p>Use your Zembra account, or create one.</p>";
  if (!form.error.empty()) content += "<p class=\"error\" role=\"alert\">" + html_escape(form.error) + "</p>";
  content += "<form method=\"post\" action=\"/api/auth/google/login\">"
             "<input type=\"hidden\" name=\"sessionId\" value=\"" + html_escape(form.session_id) + "\">"
             "<input type=\"hidden\" name=\"challenge\" value=\"" + html_escape(form.challenge) + "\">"
             "<label for=\"email\">E-mail</label>"
             "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required autofocus value=\"" +
             html_escape(form.email) + "\">"
             "<label for=\"password\">Password</label>"
             "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
             "<label for=\"name\">Display name</label>"
             "<input id=\"name\" name=\"name\" type=\"text\" autocomplete=\"name\" maxlength=\"100\" value=\"" +
             html_escape(form.name) + "\">"
             "<p class=\"hint\">Only needed when you create an account.</p>"
             "<div class=\"actions\">"
             "<button class=\"primary\" type=\"submit\" name=\"action\" value=\"signin\">Sign in</button>"
             "<button type=\"submit\" name=\"action\" value=\"register\">Create account</button>"
             "<button class=\"cancel\" type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>"
             "</div></form>";
  return page("Sign in to Zembra", content);
}

std::string signed_in() {
  return notice("You are signed in", "You are signed in. Return to Zembra; you can close this tab.");
}

std::string cancelled() {
  return notice("Sign-in cancelled", "The sign-in was cancelled. Return to Zembra; you can close this tab.");
}

std::string sign_in_unavailable(std::string_view reason) {
  return notice("Sign-in unavailable", std::string(reason) + " Start the sign-in again from Zembra.");
}

}  // namespace zembra::service::pages
