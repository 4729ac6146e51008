// Shows problems: field errors on their form fields, a version conflict as a dialog that offers
// to reload, everything else as a notification with the translated title and the request id.
import { Button, Group, Modal, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { ApiProblem, networkProblem, splitFieldErrors, type FieldError, type ProblemDocument } from "../api/problem";

export function problemOf(err: unknown): ProblemDocument {
  if (err instanceof ApiProblem) return err.problem;
  return networkProblem(err);
}

/**
 * The text of a field error in the user's language. The server names what is wrong by a code
 * and leaves most messages empty; a message the page or the server did write is kept.
 */
// Field errors a page has explained in its own words (explainFieldError).
const explained = new WeakSet<FieldError>();

/** Gives the field error a page's own wording, which then reads in place of the generic one. */
export function explainFieldError(e: FieldError, text: string): void {
  e.message = text;
  explained.add(e);
}

export function fieldErrorText(t: TFunction, e: FieldError): string {
  if (explained.has(e) && e.message) return e.message;
  // The server's message is English whatever the user reads: a code the console knows reads in
  // the user's language, and only an unknown one falls back to the message.
  const known = t(`fieldErrors.${e.code}`, { defaultValue: "" });
  if (known) return known;
  return e.message || t("fieldErrors.invalid");
}

export function problemTitle(t: TFunction, p: ProblemDocument): string {
  return t(`problems.${p.type}`, { defaultValue: p.title });
}

export function notifyProblem(t: TFunction, p: ProblemDocument, extra: string[] = []): void {
  const lines = [p.detail, ...extra, p.request_id ? t("common.requestId", { id: p.request_id }) : undefined].filter(
    (l): l is string => !!l,
  );
  notifications.show({
    color: "red",
    title: problemTitle(t, p),
    message: lines.join("\n") || undefined,
    autoClose: 10_000,
    closeButtonProps: { "aria-label": t("common.close") },
    withBorder: true,
  });
}

// The open conflict dialog: one at a time, with what "reload" does.
let conflict: { onReload: () => void } | null = null;
const listeners = new Set<() => void>();
function setConflict(c: typeof conflict) {
  conflict = c;
  for (const l of listeners) l();
}

export function showVersionConflict(onReload: () => void): void {
  setConflict({ onReload });
}

export function VersionConflictHost() {
  const { t } = useTranslation();
  const c = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => conflict,
  );
  return (
    <Modal opened={c !== null} onClose={() => setConflict(null)} title={t("conflict.title")} centered>
      <Text size="sm" mb="md">
        {t("conflict.body")}
      </Text>
      <Group justify="flex-end">
        <Button variant="default" onClick={() => setConflict(null)}>
          {t("common.cancel")}
        </Button>
        <Button
          onClick={() => {
            c?.onReload();
            setConflict(null);
          }}
        >
          {t("common.reload")}
        </Button>
      </Group>
    </Modal>
  );
}

export interface ProblemTarget {
  /** The form's field names, for the field errors. */
  fields?: readonly string[];
  setFieldErrors?: (errors: Record<string, string>) => void;
  /** What "reload" does after a version conflict. */
  onReload?: () => void;
}

/** Routes one failure to where the user sees it. */
export function handleProblem(t: TFunction, err: unknown, target: ProblemTarget = {}): ProblemDocument {
  const raw = problemOf(err);
  const p = raw.errors ? { ...raw, errors: raw.errors.map((e) => ({ ...e, message: fieldErrorText(t, e) })) } : raw;
  if (p.status === 412 && target.onReload) {
    showVersionConflict(target.onReload);
    return p;
  }
  const { onFields, rest } = splitFieldErrors(p, target.fields ?? []);
  if (Object.keys(onFields).length > 0 && target.setFieldErrors) {
    target.setFieldErrors(onFields);
    if (rest.length === 0) return p;
  }
  notifyProblem(
    t,
    p,
    rest.map((e) => `${e.field}: ${e.message}`),
  );
  return p;
}
