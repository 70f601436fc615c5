import type { PointerEvent } from "react";
import { useT } from "../../ui/LanguageContext";
import { closeWindow, minimizeWindow, startWindowDrag } from "../../host/bridge";
import { Icon } from "../../ui/Icon";

function onPrimaryPress(action: () => void) {
  return (event: PointerEvent) => {
    if (event.button === 0) action();
  };
}

/** The frameless window's own title bar: a drag area, minimise and close. */
export function TitleBar() {
  const t = useT();
  return (
    <>
      <div className="title-bar-spacer" />
      <div className="title-bar">
        <div
          className="title-bar-drag"
          onMouseDown={(event) => {
            if (event.button === 0) void startWindowDrag();
          }}
        />
        <button
          type="button"
          className="title-bar-btn minimize"
          aria-label={t("shell.minimize")}
          onPointerDown={onPrimaryPress(() => void minimizeWindow())}
          onClick={() => void minimizeWindow()}
        >
          <Icon name="remove" size={16} />
        </button>
        <button
          type="button"
          className="title-bar-btn close"
          aria-label={t("common.close")}
          onPointerDown={onPrimaryPress(() => void closeWindow())}
          onClick={() => void closeWindow()}
        >
          <Icon name="close" size={16} />
        </button>
      </div>
    </>
  );
}
