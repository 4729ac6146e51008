// The storage contract of the boat chosen on the plan: who it is for, what the boat stands on and
// the planned haul-out and launch, edited in place with the version it was read at; the trailer
// spot it stands on and the marina's cradle it uses, when it has them.
import { Button, Group, Paper, Select, Stack, Text, TextInput, Textarea } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLandPlaces, useStorageContract, useUpdateStorageContract, type StorageContract } from "./api";

const SUPPORTS = ["cradle", "trailer", "rack", "none"] as const;
const OWNERS = ["own", "marina"] as const;

export function ContractPanel({ api, marinaId, contractId, boat }: { api: Api; marinaId: string; contractId: string; boat: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const q = useStorageContract(api, marinaId, contractId);
  const onLand = q.data?.cradle !== undefined || q.data?.placement?.resource_type === "land_resource";
  const land = useLandPlaces(api, marinaId, onLand);
  const codeOf = (id: string) => land.data?.find((l) => l.id === id)?.code ?? "…";
  const [editing, setEditing] = useState(false);
  useEffect(() => setEditing(false), [contractId]);
  if (q.error) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  if (q.data === undefined) return <LoadingRows rows={3} />;
  const { contract, details } = q.data;
  return (
    <Paper withBorder p="sm" aria-label={t("storage.contract.title", { boat })} component="section">
      <Stack gap={6}>
        <Group justify="space-between" wrap="nowrap">
          <Text fw={700} component="h2" size="md">
            {t("storage.contract.title", { boat })}
          </Text>
          {!editing && (
            <Button size="compact-sm" variant="default" onClick={() => setEditing(true)}>
              {t("storage.contract.edit")}
            </Button>
          )}
        </Group>
        <Text size="sm">
          {contract.code} · {contract.customer?.display_name ?? "—"}
        </Text>
        {editing ? (
          <ContractForm api={api} marinaId={marinaId} data={q.data} onDone={() => setEditing(false)} onReload={() => void q.refetch()} />
        ) : (
          <dl data-testid="storage-contract" style={{ display: "grid", gridTemplateColumns: "max-content 1fr", gap: "2px 12px", margin: 0, fontSize: 14 }}>
            <dt>{t("storage.contract.stay")}</dt>
            <dd style={{ margin: 0 }}>
              {fmt.date(details.arrival_on)} – {fmt.date(details.exit_on)}
            </dd>
            {q.data.placement?.resource_type === "land_resource" && (
              <>
                <dt>{t("storage.contract.spot")}</dt>
                <dd style={{ margin: 0 }}>{codeOf(q.data.placement.resource_id)}</dd>
              </>
            )}
            {q.data.cradle && (
              <>
                <dt>{t("storage.contract.cradle")}</dt>
                <dd style={{ margin: 0 }}>{codeOf(q.data.cradle.resource_id)}</dd>
              </>
            )}
            <dt>{t("storage.contract.support")}</dt>
            <dd style={{ margin: 0 }}>
              {t(`storage.contract.supports.${details.support}`)} ({t(`storage.contract.owners.${details.support_owner}`)})
            </dd>
            <dt>{t("storage.contract.haulOut")}</dt>
            <dd style={{ margin: 0 }}>{fmt.date(details.haul_out_on)}</dd>
            <dt>{t("storage.contract.launch")}</dt>
            <dd style={{ margin: 0 }}>{fmt.date(details.launch_on)}</dd>
            <dt>{t("storage.contract.notes")}</dt>
            <dd style={{ margin: 0 }}>{details.notes_handling || "—"}</dd>
          </dl>
        )}
      </Stack>
    </Paper>
  );
}

function ContractForm({ api, marinaId, data, onDone, onReload }: { api: Api; marinaId: string; data: StorageContract; onDone: () => void; onReload: () => void }) {
  const { t } = useTranslation();
  const save = useUpdateStorageContract(api, marinaId);
  const d = data.details;
  const form = useForm({
    initialValues: { support: d.support as string, support_owner: d.support_owner as string, haul_out_on: d.haul_out_on ?? "", launch_on: d.launch_on ?? "", notes_handling: d.notes_handling ?? "" },
    validate: {
      launch_on: (v, all) => (v !== "" && all.haul_out_on !== "" && v < all.haul_out_on ? t("storage.contract.launchBefore") : null),
      notes_handling: (v) => (v.length > 500 ? t("storage.contract.notesLong") : null),
    },
  });
  const fields = ["support", "support_owner", "haul_out_on", "launch_on", "notes_handling"];
  return (
    <form noValidate
      onSubmit={form.onSubmit((v) =>
        save.mutate(
          { contractId: d.contract_id, version: d.version, body: { ...v, haul_out_on: v.haul_out_on || undefined, launch_on: v.launch_on || undefined } },
          {
            onSuccess: () => {
              notifications.show({ color: "teal", message: t("storage.contract.saved") });
              onDone();
            },
            onError: (err) => handleProblem(t, err, { fields, setFieldErrors: form.setErrors, onReload }),
          },
        ),
      )}
      onKeyDown={(e) => e.key === "Escape" && onDone()}
    >
      <Stack gap="xs">
        <Group grow>
          <Select label={t("storage.contract.support")} allowDeselect={false} data={SUPPORTS.map((s) => ({ value: s, label: t(`storage.contract.supports.${s}`) }))} {...form.getInputProps("support")} />
          <Select label={t("storage.contract.owner")} allowDeselect={false} data={OWNERS.map((s) => ({ value: s, label: t(`storage.contract.owners.${s}`) }))} {...form.getInputProps("support_owner")} />
        </Group>
        <Group grow>
          <TextInput type="date" label={t("storage.contract.haulOut")} {...form.getInputProps("haul_out_on")} />
          <TextInput type="date" label={t("storage.contract.launch")} {...form.getInputProps("launch_on")} />
        </Group>
        <Textarea label={t("storage.contract.notes")} autosize minRows={2} {...form.getInputProps("notes_handling")} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onDone}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" loading={save.isPending}>
            {t("storage.contract.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
