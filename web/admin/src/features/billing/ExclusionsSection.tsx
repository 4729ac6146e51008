// The customers kept out of the reminders (a payment plan agreed, a dispute), until a date or until
// taken off the list; a run skips them and says so on its items.
import {
  Button,
  Group,
  Modal,
  Select,
  Stack,
  Text,
  Textarea,
  TextInput,
  Title,
} from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useCreateDunningExclusion,
  useDeleteDunningExclusion,
  useDunningExclusions,
  type DunningExclusion,
} from "./api";
import { CustomerPicker, useFormat } from "./common";

const KINDS = ["payment_plan", "disputed", "other"] as const;

export function ExclusionsSection(props: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const list = useDunningExclusions(props.api, props.marinaId);
  const remove = useDeleteDunningExclusion(props.api, props.marinaId);
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<DunningExclusion | undefined>();
  const columns: Column<DunningExclusion>[] = [
    {
      id: "customer",
      header: t("billing.charge.customer"),
      cell: (x) => x.customer?.display_name ?? (x.charge_id ? t("billing.exclusions.oneCharge") : "—"),
    },
    {
      id: "kind",
      header: t("billing.exclusions.kind"),
      cell: (x) => t(`billing.exclusions.kinds.${x.kind}`),
    },
    {
      id: "until",
      header: t("billing.exclusions.until"),
      cell: (x) =>
        x.until ? fmt.date(x.until) : t("billing.exclusions.noEnd"),
    },
    {
      id: "note",
      header: t("billing.exclusions.note"),
      cell: (x) => x.note,
      wide: true,
    },
    {
      id: "actions",
      header: t("billing.exports.actions"),
      cell: (x) => (
        <Button
          size="compact-sm"
          variant="light"
          color="red"
          aria-label={t("billing.exclusions.removeOf", {
            name: x.customer?.display_name ?? x.note,
          })}
          onClick={() => setRemoving(x)}
        >
          {t("billing.exclusions.remove")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm" component="section" aria-labelledby="exclusions-title">
      <Group justify="space-between" wrap="wrap">
        <Title order={2} size="h4" id="exclusions-title">
          {t("billing.exclusions.title")}
        </Title>
        <Button variant="default" onClick={() => setAdding(true)}>
          {t("billing.exclusions.add")}
        </Button>
      </Group>
      <DataTable
        label={t("billing.exclusions.title")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(x) => x.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{
          title: t("billing.exclusions.empty"),
          hint: t("billing.exclusions.emptyHint"),
        }}
      />
      {adding && (
        <AddExclusion
          api={props.api}
          marinaId={props.marinaId}
          onClose={() => setAdding(false)}
        />
      )}
      <Confirm
        opened={removing !== undefined}
        title={t("billing.exclusions.removeTitle")}
        body={t("billing.exclusions.removeExplain", {
          name: removing?.customer?.display_name ?? "",
        })}
        action={t("billing.exclusions.remove")}
        busy={remove.isPending}
        onClose={() => setRemoving(undefined)}
        onConfirm={() =>
          removing &&
          remove.mutate(removing.id, {
            onSuccess: () => {
              setRemoving(undefined);
              notifications.show({
                color: "green",
                message: t("billing.exclusions.removed"),
              });
            },
            onError: (err) => handleProblem(t, err),
          })
        }
      />
    </Stack>
  );
}

function AddExclusion(props: {
  api: Api;
  marinaId: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateDunningExclusion(props.api, props.marinaId, action);
  const [customer, setCustomer] = useState<string | undefined>();
  const [kind, setKind] = useState<string>("payment_plan");
  const [until, setUntil] = useState("");
  const [note, setNote] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("billing.exclusions.add")}
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (customer === undefined) {
            setErrors({ customer_id: t("billing.newCharge.customerRequired") });
            return;
          }
          create.mutate(
            {
              customer_id: customer,
              kind,
              until: until || undefined,
              note: note.trim(),
            },
            {
              onSuccess: () => {
                props.onClose();
                notifications.show({
                  color: "green",
                  message: t("billing.exclusions.added"),
                });
              },
              onError: (err) =>
                handleProblem(t, err, {
                  fields: ["customer_id", "kind", "until", "note"],
                  setFieldErrors: setErrors,
                }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.exclusions.explain")}</Text>
          <CustomerPicker
            api={props.api}
            marinaId={props.marinaId}
            label={t("billing.charge.customer")}
            value={customer}
            onChange={(id) => setCustomer(id)}
            required
            error={errors.customer_id}
          />
          <Select
            label={t("billing.exclusions.kind")}
            withAsterisk
            allowDeselect={false}
            data={KINDS.map((k) => ({
              value: k,
              label: t(`billing.exclusions.kinds.${k}`),
            }))}
            value={kind}
            onChange={(v) => v && setKind(v)}
            error={errors.kind}
          />
          <TextInput
            type="date"
            label={t("billing.exclusions.until")}
            description={t("billing.exclusions.untilHint")}
            value={until}
            onChange={(e) => setUntil(e.currentTarget.value)}
            error={errors.until}
          />
          <Textarea
            label={t("billing.exclusions.note")}
            autosize
            minRows={2}
            value={note}
            onChange={(e) => setNote(e.currentTarget.value)}
            error={errors.note}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("billing.exclusions.add")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
