import { defineTexts } from "./define";

export const signinTexts = defineTexts(
  {
    "signin.welcome": "Welcome to Zembra!",
    "signin.prompt": "Sign in with Google to use the application",
    "signin.button": "Sign in with Google",
    "signin.signedIn": "Signed in: {email}",
    "signin.failed": "Google sign-in error",
    "signin.timeout": "Sign-in timed out",
    "signin.cancel": "Cancel sign-in",
  },
  {
    "signin.welcome": "Добро пожаловать в Zembra!",
    "signin.prompt": "Войдите через Google, чтобы использовать приложение",
    "signin.button": "Войти через Google",
    "signin.signedIn": "Вход выполнен: {email}",
    "signin.failed": "Ошибка входа через Google",
    "signin.timeout": "Время ожидания входа истекло",
    "signin.cancel": "Отменить вход",
  },
);
