// Pieces the upkeep tabs share: the dialog that asks a reason before an action that cannot be
// undone, and the status badge.
import { Button, Group, Modal, Stack, Text, Textarea } from "@mantine/core";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

const COLOURS: Record<string, string> = {
  open: "blue",
  scheduled: "indigo",
  in_progress: "orange",
  done: "teal",
  cancelled: "gray",
  valid: "teal",
  anomaly: "red",
  confirmed: "teal",
  void: "gray",
  pending: "blue",
  unassigned: "orange",
  charged: "teal",
  excluded: "gray",
};

/** A state as its word on a coloured badge: the colour only repeats the word. */
export function StatusBadge({ status, label }: { status: string; label: string }) {
  return <StateBadge colour={COLOURS[status] ?? "blue"} label={label} state={status} />;
}

export function ReasonDialog(props: {
  opened: boolean;
  title: string;
  body: string;
  action: string;
  busy?: boolean;
  onConfirm: (reason: string) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string>();
  useEffect(() => {
    if (props.opened) {
      setReason("");
      setError(undefined);
    }
  }, [props.opened]);
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={props.title} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (reason.trim() === "") {
            setError(t("upkeep.reasonNeeded"));
            return;
          }
          props.onConfirm(reason.trim());
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{props.body}</Text>
          <Textarea label={t("upkeep.reason")} required data-autofocus value={reason} error={error} onChange={(e) => setReason(e.currentTarget.value)} autosize minRows={2} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color="red.8" loading={props.busy}>
              {props.action}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
