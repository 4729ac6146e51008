// Asks before an action and says what will happen; Enter confirms, Esc or Cancel leaves
// everything as it was.
import { Button, Group, Modal, Stack, Text } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

export function ConfirmDialog(props: {
  title: string;
  text: ReactNode;
  confirm: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={props.title} centered>
      <Stack
        gap="md"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          props.onConfirm();
        }}
      >
        <Text size="sm">{props.text}</Text>
        {props.children}
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" color={props.danger ? "red" : undefined} loading={props.busy}>
            {props.confirm}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
