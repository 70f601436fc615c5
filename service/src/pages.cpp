/*
 * Builds the service's HTML pages as complete strings, without scripts. The public functions put
 * together a fragment and pass it to page, which adds the document shell and the style sheet;
 * notice does this for pages that are just a heading and a paragraph. page escapes the title but
 * inserts the fragment as it stands, so each value from outside has to be escaped where the
 * fragment is built. Nothing is kept between calls: what a form needs on its return travels in its
 * own fields, and the "action" value says which button or form was used.
 */
#include "pages.hpp"

#include "http_util.hpp"

namespace zembra::service::pages {
namespace {

// Sent inside each page, so no second request is needed for it. The dark scheme replaces four of
// the colour variables and leaves --accent as it is. The class names are used by the fragments
// below and have to change together with them.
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
button.danger { border-color: #c62828; color: #c62828; }
section { border-top: 1px solid var(--line); margin-top: 24px; padding-top: 8px; }
h2 { font-size: 16px; margin: 8px 0 4px; }
.providers button { width: 100%; margin-top: 8px; }
.or { text-align: center; margin: 16px 0 0; }
.done { background: rgba(46, 125, 50, .1); border-radius: 8px; padding: 8px 10px; color: inherit; }
)css";

std::string page(std::string_view title, std::string_view content) {
  std::string html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  html += html_escape(title);
  html += "</title><style>";
  html += style;
  html += "</style></head><body><main>";
  // Already markup, so it is not escaped here; doing so would show the tags as text.
  html += content;
  html += "</main></body></html>\n";
  return html;
}

// Takes plain text for both arguments and escapes them itself. A caller that escaped beforehand
// would have it done twice, and the reader would see entities in place of characters.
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
  // Built once and placed in both forms, so either one returns the same session, challenge and
  // form token. The values stand inside double-quoted attributes, which is why html_escape has to
  // cover quotation marks as well as angle brackets.
  const std::string session_fields = "<input type=\"hidden\" name=\"sessionId\" value=\"" +
                                     html_escape(form.session_id) +
                                     "\">"
                                     "<input type=\"hidden\" name=\"challenge\" value=\"" +
                                     html_escape(form.challenge) +
                                     "\">"
                                     "<input type=\"hidden\" name=\"formToken\" value=\"" +
                                     html_escape(form.form_token) + "\">";
  // With no provider configured, both the buttons and the "or with your e-mail" line are left out,
  // and the page is just the e-mail form.
  if (!form.providers.empty()) {
    // The same one-time form token as the e-mail form: whichever is sent first counts.
    content += "<form class=\"providers\" method=\"post\" action=\"/api/auth/google/login\">" + session_fields +
               "<input type=\"hidden\" name=\"action\" value=\"provider\">";
    // A browser sends only the pressed button's name and value. The buttons use theirs for the
    // issuer, so "action" has to come from the hidden field: pressing one sends action=provider
    // and provider=<issuer> along with the session fields. The name is only a label and is not
    // sent back.
    for (const IdentityProvider& provider : form.providers) {
      content += "<button type=\"submit\" name=\"provider\" value=\"" + html_escape(provider.issuer) +
                 "\">Continue with " + html_escape(provider.name) + "</button>";
    }
    content += "</form><p class=\"or\">or with your e-mail</p>";
  }
  // Posts to the same path as the provider form; "action" tells them apart. "Sign in" is the first
  // submit button, which makes it the one browsers use when Enter is pressed in a field, so moving
  // "Create account" or "Cancel" ahead of it would change what Enter does. "Cancel" carries
  // formnovalidate because the empty required fields would otherwise hold it back. E-mail and
  // display name are filled in again from the form, the password is not.
  content += "<form method=\"post\" action=\"/api/auth/google/login\">" + session_fields +
             "<label for=\"email\">E-mail</label>"
             "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" required autofocus value=\"" +
             html_escape(form.email) +
             "\">"
             "<label for=\"password\">Password</label>"
             "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
             "<label for=\"name\">Display name</label>"
             "<input id=\"name\" name=\"name\" type=\"text\" autocomplete=\"name\" maxlength=\"100\" value=\"" +
             html_escape(form.name) +
             "\">"
             "<p class=\"hint\">Only needed when you create an account.</p>"
             "<div class=\"actions\">"
             "<button class=\"primary\" type=\"submit\" name=\"action\" value=\"signin\">Sign in</button>"
             "<button type=\"submit\" name=\"action\" value=\"register\">Create account</button>"
             "<button class=\"cancel\" type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>"
             "</div></form>";
  return page("Sign in to Zembra", content);
}

std::string signed_in(std::string_view email) {
  // The address is passed on unescaped because notice escapes the whole text.
  return notice("You are signed in",
                "You are signed in as " + std::string(email) + ". Return to Zembra; you can close this tab.");
}

std::string cancelled() {
  return notice("Sign-in cancelled", "The sign-in was cancelled. Return to Zembra; you can close this tab.");
}

// The reason is plain text and should be a full sentence with its own full stop, because another
// sentence is added straight after it.
std::string sign_in_unavailable(std::string_view reason) {
  return notice("Sign-in unavailable", std::string(reason) + " Start the sign-in again from Zembra.");
}

std::string account(const AccountPage& shown) {
  // Escaped once here, since credentials puts it into an attribute of each of the three forms
  // without further treatment.
  const std::string email = html_escape(shown.email);
  // Every form asks for the e-mail and current password: the page holds no session of its own.
  const auto credentials = [&email](std::string_view form_id) {
    // The prefix keeps element ids unique on a page with three such forms, giving "change-email",
    // "everywhere-email" and "delete-email", so each label points at its own input. The field
    // names stay "email" and "password" in all of them, because a browser submits one form at a
    // time.
    const std::string id(form_id);
    return "<label for=\"" + id + "-email\">E-mail</label><input id=\"" + id +
           "-email\" name=\"email\" type=\"email\" autocomplete=\"username\" required value=\"" + email +
           "\"><label for=\"" + id + "-password\">Current password</label><input id=\"" + id +
           "-password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>";
  };
  std::string content = "<h1>Your Zembra account</h1>";
  // Notice and error are independent: either, both or neither can be shown, and an empty text
  // leaves no empty box behind.
  if (!shown.notice.empty()) content += "<p class=\"done\" role=\"status\">" + html_escape(shown.notice) + "</p>";
  if (!shown.error.empty()) content += "<p class=\"error\" role=\"alert\">" + html_escape(shown.error) + "</p>";
  // The length limits here are applied by the browser alone and do not bind a request made in
  // another way. The hint repeats the minimum of 8 in words, so the two have to be changed
  // together.
  content +=
      "<section><h2>Change password</h2><p>Every device is signed out and signs in with the new password.</p>"
      "<form method=\"post\" action=\"/account\">" +
      credentials("change") +
      "<label for=\"change-new\">New password</label>"
      "<input id=\"change-new\" name=\"newPassword\" type=\"password\" autocomplete=\"new-password\" "
      "minlength=\"8\" maxlength=\"1024\" required>"
      "<p class=\"hint\">At least 8 characters, and not one of the most common passwords.</p>"
      "<div class=\"actions\"><button class=\"primary\" type=\"submit\" name=\"action\" "
      "value=\"change-password\">Change password</button></div></form></section>";
  // Asks for nothing beyond the credentials; the button's "action" value is what sets this request
  // apart from the other two, which go to the same path.
  content +=
      "<section><h2>Sign out everywhere</h2><p>Every device signed in to this account is signed out.</p>"
      "<form method=\"post\" action=\"/account\">" +
      credentials("everywhere") +
      "<div class=\"actions\"><button type=\"submit\" name=\"action\" value=\"sign-out-everywhere\">"
      "Sign out everywhere</button></div></form></section>";
  // "required" only makes the browser insist on some text, not on the word DELETE. Whatever was
  // typed is sent as "confirm", so comparing it falls to the code that receives the form.
  content +=
      "<section><h2>Delete account</h2><p>The account and all its records on this service are deleted for "
      "good; every device is signed out.</p>"
      "<form method=\"post\" action=\"/account\">" +
      credentials("delete") +
      "<label for=\"delete-confirm\">Type DELETE to confirm</label>"
      "<input id=\"delete-confirm\" name=\"confirm\" type=\"text\" autocomplete=\"off\" required>"
      "<div class=\"actions\"><button class=\"danger\" type=\"submit\" name=\"action\" "
      "value=\"delete-account\">Delete account</button></div></form></section>";
  return page("Your Zembra account", content);
}

}  // namespace zembra::service::pages
