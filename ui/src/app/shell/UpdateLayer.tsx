import { lazy, Suspense, useRef } from "react";
import { useApp } from "../../binding/AppContext";

// Most starts are offered no update: the dialog loads only when one is.
const UpdateDialog = lazy(() => import("../../features/update/UpdateDialog"));

/** The update dialog over every screen, from the first offer on (it animates its own closing). */
export function UpdateLayer() {
  const offered = useApp((state) => state.updateInfo !== null);
  const everOffered = useRef(false);
  everOffered.current ||= offered;
  if (!everOffered.current) return null;
  return (
    <Suspense fallback={null}>
      <UpdateDialog />
    </Suspense>
  );
}
