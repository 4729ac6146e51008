// A block over a berth's nights, started from a free cell of the grid: the nights and a reason,
// then the block is made with its Idempotency-Key and drawn on the grid.
import { Button, Group, Modal, Stack, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateBlock } from "./api";
import { isCivilDate, type BerthRow } from "./layout";

export function BlockDialog(props: { api: Api; marinaId: string; berth: BerthRow; night: string; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const create = useCreateBlock(props.api, props.marinaId, key);
  const [from, setFrom] = useState(props.night);
  const [to, setTo] = useState(props.night);
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const badRange = !isCivilDate(from) || !isCivilDate(to) || to < from;
  const submit = () => {
    if (badRange || reason.trim() === "") return;
    create.mutate(
      { target: { resource_id: props.berth.id, resource_type: "berth" }, from, to, reason: reason.trim() },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("occupancy.block.created", { code: props.berth.code }) });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["from", "to", "reason"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("occupancy.block.title", { code: props.berth.code })} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Group grow align="flex-start">
            <TextInput type="date" label={t("occupancy.block.from")} required value={from} onChange={(e) => setFrom(e.currentTarget.value)} error={errors.from} />
            <TextInput
              type="date"
              label={t("occupancy.block.to")}
              required
              min={from}
              value={to}
              onChange={(e) => setTo(e.currentTarget.value)}
              error={errors.to ?? (badRange ? t("occupancy.block.badRange") : undefined)}
            />
          </Group>
          <TextInput label={t("occupancy.block.reason")} required value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("occupancy.move.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending} disabled={badRange || reason.trim() === ""}>
              {t("occupancy.block.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
