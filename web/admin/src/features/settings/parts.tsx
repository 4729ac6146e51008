// Pieces the settings sections share: the section head, the revoke button and its question, the
// formatting of instants; the secret-once and confirm dialogs come from the shared kit.
import { Button, Group, Text } from "@mantine/core";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { notifications } from "@mantine/notifications";
import type { UseMutationResult } from "@tanstack/react-query";
import type { ReactNode } from "react";
import "./settings.css";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { handleProblem, problemOf, type ProblemTarget } from "@vorlo/shared/ui/problems";

export { Confirm, SecretOnce } from "@vorlo/shared/ui/dialogs";

/** An instant as the user's locale writes it, or "never" for none. */
export function useInstant(): (iso: string | null | undefined) => string {
  const { t, i18n } = useTranslation();
  const fmt = new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" });
  return (iso) => (iso ? fmt.format(new Date(iso)) : t("settings.never"));
}

/** A section's head: what it is for, and its one action top right. */
export function SectionHead({ intro, action }: { intro: string; action: ReactNode }) {
  return (
    <Group justify="space-between" align="flex-start" wrap="wrap">
      <Text size="sm" c="gray.7" maw={640}>
        {intro}
      </Text>
      {action}
    </Group>
  );
}

/** A row's revoke button, named after the record it revokes. */
export function RevokeButton({ name, onClick }: { name: string; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <Button size="xs" variant="default" color="red" onClick={onClick} aria-label={`${t("settings.revoke")}: ${name}`}>
      {t("settings.revoke")}
    </Button>
  );
}

/**
 * Asks before revoking a key or a device, revokes it, and says so: `texts` is the section's key
 * in the catalogue (its revokeTitle, revokeBody and revokedDone).
 */
export function RevokeConfirm<R extends { id: string; name: string }>(props: {
  texts: string;
  record: R | undefined;
  revoke: UseMutationResult<unknown, unknown, string>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const { record, revoke } = props;
  return (
    <Confirm
      opened={record !== undefined}
      title={t(`${props.texts}.revokeTitle`, { name: record?.name })}
      body={t(`${props.texts}.revokeBody`)}
      action={t("settings.revoke")}
      busy={revoke.isPending}
      onClose={props.onClose}
      onConfirm={() => {
        if (!record) return;
        revoke.mutate(record.id, {
          onSuccess: () => {
            notifications.show({ color: "teal", message: t(`${props.texts}.revokedDone`, { name: record.name }) });
            props.onClose();
          },
          onError: (err) => handleProblem(t, err),
        });
      }}
    />
  );
}

/**
 * Routes a failure like handleProblem, and first puts the problems that name no field but are
 * plainly about one (an address refused, a scope not held) on that field.
 */
export function handleFormProblem(
  t: TFunction,
  err: unknown,
  target: ProblemTarget & { byType?: Record<string, { field: string; text: string }> },
): void {
  const p = problemOf(err);
  const onField = target.byType?.[p.type];
  if (onField !== undefined && (p.errors ?? []).length === 0 && target.setFieldErrors) {
    target.setFieldErrors({ [onField.field]: t(onField.text) });
    return;
  }
  handleProblem(t, err, target);
}
