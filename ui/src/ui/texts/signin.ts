import { defineTexts } from "./define";

export const signinTexts = defineTexts(
  {
    "signin.welcome": "Welcome to Zembra!",
    "signin.prompt": "Sign in to use the application",
    "signin.button": "Sign in",
    "signin.buttonWith": "Sign in with {provider}",
    "signin.signedIn": "Signed in: {email}",
    "signin.sessionEnded": "You were signed out: the account was signed out everywhere, its password changed or the account deleted",
    "signin.failed": "Sign-in error",
    "signin.timeout": "Sign-in timed out",
    "signin.cancel": "Cancel sign-in",
  },
  {
    "signin.welcome": "Добро пожаловать в Zembra!",
    "signin.prompt": "Войдите, чтобы использовать приложение",
    "signin.button": "Войти",
    "signin.buttonWith": "Войти через {provider}",
    "signin.signedIn": "Вход выполнен: {email}",
    "signin.sessionEnded": "Вы вышли из аккаунта: он был закрыт на всех устройствах, его пароль изменён или сам аккаунт удалён",
    "signin.failed": "Ошибка входа",
    "signin.timeout": "Время ожидания входа истекло",
    "signin.cancel": "Отменить вход",
  },
);
