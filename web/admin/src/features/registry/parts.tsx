// Pieces the registry's pages share: the two sections' switch, the search box that waits for the
// typing to pause, the confirmation of archive and restore, the server's field errors translated
// onto a form, and the remembered recent records.
import { Button, Group, Modal, Stack, Text, TextInput } from "@mantine/core";
import { useDebouncedCallback } from "@mantine/hooks";
import { IconSearch } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import type { TFunction } from "i18next";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ApiProblem } from "@vorlo/shared/api/problem";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { pushRecent, readRecent, type RecentRecord } from "./format";
import "./registry.css";

type Section = "customers" | "vessels" | "deadlines" | "worklist" | "imports" | "audit";

export function SectionSwitch({ marina, current }: { marina: string; current: Section }) {
  const { t } = useTranslation();
  const item = (id: Section, to: string) => (
    <Button
      component={Link}
      to={to as never}
      params={{ marina } as never}
      variant={current === id ? "filled" : "default"}
      size="sm"
      aria-current={current === id ? "page" : undefined}
    >
      {t(`registry.tabs.${id}`)}
    </Button>
  );
  return (
    <Group component="nav" aria-label={t("registry.tabs.label")} gap="xs">
      {item("customers", "/$marina/registry")}
      {item("vessels", "/$marina/registry/vessels")}
      {item("deadlines", "/$marina/registry/deadlines")}
      {item("worklist", "/$marina/registry/worklist")}
      {item("imports", "/$marina/registry/imports")}
      {item("audit", "/$marina/registry/audit")}
    </Group>
  );
}

/** A search box that keeps what is typed and reports it once the typing pauses. */
export function SearchBox(props: { label: string; placeholder: string; value: string; onChange: (q: string) => void }) {
  const [text, setText] = useState(props.value);
  const report = useDebouncedCallback(props.onChange, 250);
  // A change of the address (back, a link) shows its own search.
  useEffect(() => setText(props.value), [props.value]);
  // Leaving the page (a row opened) drops a search still waiting, so it cannot navigate back.
  const pending = useRef(report);
  pending.current = report;
  useEffect(() => () => pending.current.cancel(), []);
  return (
    <TextInput
      type="search"
      label={props.label}
      placeholder={props.placeholder}
      leftSection={<IconSearch size={16} aria-hidden />}
      value={text}
      onChange={(e) => {
        setText(e.currentTarget.value);
        report(e.currentTarget.value);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          report.cancel();
          props.onChange(text);
        }
      }}
      w={{ base: "100%", sm: 360 }}
    />
  );
}

/** Asks before an archive or a restore, saying what will happen. */
export function ConfirmDialog(props: {
  opened: boolean;
  title: string;
  body: string;
  confirm: string;
  busy?: boolean;
  danger?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={props.title} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="md">
        <Text size="sm">{props.body}</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button color={props.danger ? "red.8" : undefined} loading={props.busy} onClick={props.onConfirm} data-autofocus>
            {props.confirm}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

/**
 * Shows a failed save: the server's field errors, in the user's language, on the form's fields
 * (the API's field names mapped onto the form's), a 412 as the conflict dialog, the rest as a
 * notification.
 */
export function showSaveProblem(
  t: TFunction,
  err: unknown,
  fieldOf: Record<string, string>,
  setFieldErrors: (e: Record<string, string>) => void,
  onReload?: () => void,
): void {
  const p = problemOf(err);
  const errors = (p.errors ?? []).map((e) => {
    const field = fieldOf[e.field] ?? fieldOf[e.field.split(/[.[]/)[0] ?? ""];
    if (field === undefined) return e;
    return { ...e, field, message: t(`registry.fieldErrors.${e.code}`, { defaultValue: e.message }) };
  });
  handleProblem(t, new ApiProblem({ ...p, errors }), {
    fields: Object.values(fieldOf),
    setFieldErrors,
    onReload,
  });
}

const recentKey = (userId: string, marinaId: string) => `vorlo.recent.${userId}.${marinaId}`;

export function loadRecent(userId: string, marinaId: string): RecentRecord[] {
  try {
    return readRecent(localStorage.getItem(recentKey(userId, marinaId)));
  } catch {
    return [];
  }
}

/** Remembers a record the user opened, for the command palette's "recently opened". */
export function useRememberRecent(userId: string, marinaId: string, r: RecentRecord | undefined): void {
  const sig = r === undefined ? "" : `${r.kind}:${r.id}:${r.label}:${r.detail ?? ""}`;
  useEffect(() => {
    if (r === undefined) return;
    try {
      localStorage.setItem(recentKey(userId, marinaId), JSON.stringify(pushRecent(loadRecent(userId, marinaId), r)));
    } catch {
      // A browser that keeps nothing simply forgets.
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId, marinaId, sig]);
}

/** A small table's frame: it scrolls sideways on a phone and can be scrolled by keyboard. */
export function ScrollTable({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="vorlo-registry-scroll" tabIndex={0} role="region" aria-label={label}>
      {children}
    </div>
  );
}
