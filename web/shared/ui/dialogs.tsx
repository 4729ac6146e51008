// Dialogs several areas share: the one that shows a secret the server gives only once, and the
// question asked before a destructive action.
import { Alert, Button, Code, CopyButton, Group, Modal, Stack, Text } from "@mantine/core";
import { IconAlertTriangle, IconCheck, IconCopy } from "@tabler/icons-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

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
                {copied ? t("common.copied") : t("common.copy")}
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
export function Confirm(props: {
  opened: boolean;
  title: string;
  body: ReactNode;
  action: string;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
  children?: ReactNode;
  /** The action button's colour: red for what destroys, the theme's for what only proceeds. */
  color?: string;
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
        {props.children}
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button color={props.color ?? "red.8"} loading={props.busy} onClick={props.onConfirm} data-autofocus>
            {props.action}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
