// Pieces the settings sections share: the dialog that shows a secret once, the question asked
// before a destructive action, and the formatting of instants.
import { Alert, Button, Code, CopyButton, Group, Modal, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { UseMutationResult } from "@tanstack/react-query";
import { IconAlertTriangle, IconCheck, IconCopy } from "@tabler/icons-react";
import type { ReactNode } from "react";
import "./settings.css";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { handleProblem, problemOf, type ProblemTarget } from "@vorlo/shared/ui/problems";

/** An instant as the user's locale writes it, or "never" for none. */
export function useInstant(): (iso: string | null | undefined) => string {
  const { t, i18n } = useTranslation();
  const fmt = new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" });
  return (iso) => (iso ? fmt.format(new Date(iso)) : t("settings.never"));
}

/**
 * Shows a secret the server gives only once: the value with a copy button and the warning
 * that it will not be shown again. The secret lives only in the caller's state; closing the
 * dialog is the caller's cue to forget it.
 */
export function SecretOnce(props: {
  title: string;
  label: string;
  warning: string;
  done: string;
  secret: string | undefined;
  onClose: () => void;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={props.secret !== undefined}
      onClose={props.onClose}
      title={props.title}
      centered
      closeOnClickOutside={false}
      size="lg"
    >
      <Stack gap="sm">
        <Alert color="orange" variant="light" icon={<IconAlertTriangle size={18} aria-hidden />}>
          {props.warning}
        </Alert>
        <Text size="sm" fw={600} id="secret-once-label">
          {props.label}
        </Text>
        <Group gap="xs" wrap="nowrap" align="center">
          <Code
            block
            data-testid="secret-once"
            aria-labelledby="secret-once-label"
            style={{ flex: 1, wordBreak: "break-all", whiteSpace: "pre-wrap" }}
          >
            {props.secret}
          </Code>
          <CopyButton value={props.secret ?? ""}>
            {({ copied, copy }) => (
              <Button
                variant="default"
                leftSection={copied ? <IconCheck size={16} aria-hidden /> : <IconCopy size={16} aria-hidden />}
                onClick={copy}
              >
                {copied ? t("settings.copied") : t("settings.copy")}
              </Button>
            )}
          </CopyButton>
        </Group>
        {props.children}
        <Group justify="flex-end">
          <Button onClick={props.onClose}>{props.done}</Button>
        </Group>
      </Stack>
    </Modal>
  );
}

/** Asks before a destructive action and says what will happen. */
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

export function Confirm(props: {
  opened: boolean;
  title: string;
  body: string;
  action: string;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={props.opened}
      onClose={props.onClose}
      title={props.title}
      centered
    >
      <Stack gap="md">
        <Text size="sm">{props.body}</Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button color="red.8" loading={props.busy} onClick={props.onConfirm} data-autofocus>
            {props.action}
          </Button>
        </Group>
      </Stack>
    </Modal>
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
