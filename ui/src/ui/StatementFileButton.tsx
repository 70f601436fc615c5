import { useRef } from "react";
import { Icon } from "./Icon";

/** The accepted statement files, for the page's own file input. */
const STATEMENT_ACCEPT = ".csv,.txt,.tsv,.ofx,.qfx,.qif,.xml,.xlsx,.xls,text/csv,application/xml";

export interface StatementFileButtonProps {
  label: string;
  /** Whether the host's open dialog chooses the file; otherwise the page's file input does. */
  hostDialogs: boolean;
  /** Opens the host's dialog: the chosen file as bytes, or null when the user cancels. */
  pickWithHost: () => Promise<{ name: string; bytes: Uint8Array } | null>;
  onChosen: (file: File) => void;
  onFailure: (error: unknown) => void;
  className?: string;
  testId: string;
}

/** A button that asks for a bank statement file, through the desktop's dialog or the page's file input. */
export function StatementFileButton({
  label,
  hostDialogs,
  pickWithHost,
  onChosen,
  onFailure,
  className = "block-btn",
  testId,
}: StatementFileButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  const choose = () => {
    if (!hostDialogs) {
      input.current?.click();
      return;
    }
    pickWithHost()
      .then((picked) => {
        if (picked) onChosen(new File([picked.bytes as BlobPart], picked.name));
      })
      .catch(onFailure);
  };
  return (
    <>
      <button type="button" className={className} onClick={choose} data-testid={testId}>
        <Icon name="upload_file" size={20} />
        <span>{label}</span>
      </button>
      <input
        ref={input}
        type="file"
        accept={STATEMENT_ACCEPT}
        hidden
        tabIndex={-1}
        aria-hidden="true"
        data-testid={`${testId}-file`}
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          // The same file chosen again must fire a change too.
          event.currentTarget.value = "";
          if (file) onChosen(file);
        }}
      />
    </>
  );
}
