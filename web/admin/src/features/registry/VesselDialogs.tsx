// Writing a vessel: a new one (with its owner, so it is linked from the start), its owners and
// users replaced together in one dialog, and its measurements recorded with their history.
import { ActionIcon, Button, Group, Modal, NumberInput, Select, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import { useState } from "react";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState } from "@vorlo/shared/ui/states";
import { HULL_TYPES, type HullType, type Scope, type Vessel } from "./api";
import { registryPageTexts } from "./catalogue.pages";
import { formatMetres, parseMetres } from "./format";
import { PARTY_ROLES, useAuditLog, useCreateVessel, useRecordMeasurement, useReplaceParties, type VesselPartyRole } from "./officeApi";
import { ScrollTable, showSaveProblem } from "./parts";

interface NewVesselValues {
  name: string;
  registration: string;
  hull_type: HullType;
  loa: string;
  beam: string;
  draft: string;
}

const NEW_FIELD_OF: Record<string, string> = {
  name: "name",
  registration: "registration",
  hull_type: "hull_type",
  loa_cm: "loa",
  beam_cm: "beam",
  draft_cm: "draft",
};

/** A new vessel, owned in full by `owner` when one is chosen (or given by the page). */
export function VesselCreateDialog(props: {
  scope: Scope;
  owner?: { id: string; name: string };
  onClose: () => void;
  onCreated: (vesselId: string) => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const key = useActionKey();
  const create = useCreateVessel(props.scope, key);
  const [owner, setOwner] = useState<{ id: string; name: string } | undefined>(props.owner);
  const metres = (x: string, required: boolean) =>
    x.trim() === "" ? (required ? t("registry.form.required") : null) : parseMetres(x) === undefined ? t("registry.vessel.metresInvalid") : null;
  const form = useForm<NewVesselValues>({
    mode: "controlled",
    initialValues: { name: "", registration: "", hull_type: "monohull_sail", loa: "", beam: "", draft: "" },
    validate: {
      name: (x) => (x.trim() === "" ? t("registry.form.required") : null),
      loa: (x) => metres(x, true),
      beam: (x) => metres(x, true),
      draft: (x) => metres(x, false),
    },
  });
  const f = (name: keyof NewVesselValues) => ({ label: t(`registry.vessel.${name}`), ...form.getInputProps(name) });
  const submit = form.onSubmit((x) =>
    create.mutate(
      {
        name: x.name.trim(),
        registration: x.registration.trim() || undefined,
        hull_type: x.hull_type,
        loa_cm: parseMetres(x.loa)!,
        beam_cm: parseMetres(x.beam)!,
        draft_cm: x.draft.trim() === "" ? undefined : parseMetres(x.draft),
        parties: owner ? [{ customer_id: owner.id, role: "owner", share_millis: 1000 }] : undefined,
      },
      {
        onSuccess: (v) => {
          notifications.show({ color: "teal", message: t("registry.vesselNew.created", { name: v.name }) });
          props.onCreated(v.id);
        },
        onError: (err) => showSaveProblem(t, err, NEW_FIELD_OF, form.setErrors),
      },
    ),
  );
  return (
    <Modal opened onClose={props.onClose} title={t("registry.vesselNew.title")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
            <TextInput {...f("name")} required data-autofocus />
            <TextInput {...f("registration")} />
            <Select {...f("hull_type")} data={HULL_TYPES.map((h) => ({ value: h, label: t(`registry.hullTypes.${h}`) }))} allowDeselect={false} />
            <CustomerPicker
              api={props.scope.api}
              marinaId={props.scope.marinaId}
              label={t("registry.vesselNew.owner")}
              description={t("registry.vesselNew.ownerHint")}
              value={owner?.id}
              valueName={owner?.name}
              onChange={(id, name) => setOwner(id ? { id, name: name ?? id } : undefined)}
            />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 1, xs: 3 }} spacing="sm">
            <TextInput {...f("loa")} required inputMode="decimal" />
            <TextInput {...f("beam")} required inputMode="decimal" />
            <TextInput {...f("draft")} inputMode="decimal" />
          </SimpleGrid>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("registry.form.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("registry.vesselNew.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

interface PartyRow {
  key: number;
  customer_id?: string;
  name?: string;
  role: VesselPartyRole;
  /** Per cent, for owners. */
  share: number | string;
}

/** The vessel's owners and users, edited together and saved in one replacement. */
export function PartiesDialog(props: { scope: Scope; vessel: Vessel; onClose: () => void; onReload: () => void }) {
  const { t } = usePageTexts(registryPageTexts);
  const [v] = useState(props.vessel);
  const replace = useReplaceParties(props.scope, v.id);
  const [rows, setRows] = useState<PartyRow[]>(() =>
    v.parties.map((p, i) => ({ key: i, customer_id: p.customer_id, name: p.display_name, role: p.role, share: p.share_millis === null ? "" : p.share_millis / 10 })),
  );
  const [next, setNext] = useState(v.parties.length);
  const [error, setError] = useState<string | undefined>();
  const set = (key: number, patch: Partial<PartyRow>) => {
    setError(undefined);
    setRows(rows.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  };
  const owners = rows.filter((r) => r.role === "owner");
  const total = owners.reduce((s, r) => s + (typeof r.share === "number" ? r.share : 0), 0);
  const save = () => {
    if (rows.some((r) => r.customer_id === undefined)) {
      setError(t("registry.parties.pickAll"));
      return;
    }
    if (owners.length > 0 && Math.round(total * 10) !== 1000) {
      setError(t("registry.parties.shares", { total: total.toLocaleString() }));
      return;
    }
    setError(undefined);
    replace.mutate(
      {
        version: v.version,
        parties: rows.map((r) => ({
          customer_id: r.customer_id!,
          role: r.role,
          share_millis: r.role === "owner" && typeof r.share === "number" ? Math.round(r.share * 10) : undefined,
        })),
      },
      {
        onSuccess: () => {
          notifications.show({ color: "teal", message: t("registry.parties.saved") });
          props.onClose();
        },
        onError: (err) =>
          handleProblem(t, err, {
            onReload: () => {
              props.onReload();
              props.onClose();
            },
          }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("registry.parties.title", { name: v.name })} size="xl" closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <Text size="sm">{t("registry.parties.intro")}</Text>
        {rows.length === 0 && <EmptyState title={t("registry.vessel.noParties")} />}
        {rows.map((r, i) => (
          <Group key={r.key} gap="xs" align="flex-end" wrap="wrap" role="group" aria-label={t("registry.parties.row", { n: i + 1 })}>
            <CustomerPicker
              api={props.scope.api}
              marinaId={props.scope.marinaId}
              label={t("registry.parties.customer")}
              value={r.customer_id}
              valueName={r.name}
              onChange={(id, name) => set(r.key, { customer_id: id, name })}
              required
              miw={220}
              w={{ base: "100%", sm: 280 } as never}
            />
            <Select
              label={t("registry.parties.role")}
              data={PARTY_ROLES.map((x) => ({ value: x, label: t(`registry.roles.${x}`) }))}
              value={r.role}
              allowDeselect={false}
              onChange={(x) => set(r.key, { role: (x as VesselPartyRole | null) ?? "owner", share: x === "owner" ? (owners.length === 0 ? 100 : "") : "" })}
              w={190}
            />
            {r.role === "owner" && (
              <NumberInput
                label={t("registry.parties.share")}
                value={r.share}
                onChange={(x) => set(r.key, { share: x })}
                min={0.1}
                max={100}
                decimalScale={1}
                decimalSeparator=","
                suffix=" %"
                w={110}
              />
            )}
            <ActionIcon
              variant="subtle"
              color="red.8"
              size="lg"
              mb={2}
              aria-label={t("registry.parties.remove", { name: r.name ?? t("registry.parties.customer") })}
              onClick={() => setRows(rows.filter((x) => x.key !== r.key))}
            >
              <IconTrash size={16} aria-hidden />
            </ActionIcon>
          </Group>
        ))}
        <Group justify="space-between" gap="xs">
          <Button
            variant="subtle"
            leftSection={<IconPlus size={16} aria-hidden />}
            onClick={() => {
              setRows([...rows, { key: next, role: owners.length === 0 ? "owner" : "operator", share: owners.length === 0 ? 100 : "" }]);
              setNext(next + 1);
            }}
          >
            {t("registry.parties.add")}
          </Button>
          {owners.length > 0 && (
            <Text size="sm" c={Math.round(total * 10) === 1000 ? "gray.7" : "red.9"}>
              {t("registry.parties.total", { total: total.toLocaleString() })}
            </Text>
          )}
        </Group>
        {error && (
          <Text size="sm" c="red.9" role="alert">
            {error}
          </Text>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("registry.form.cancel")}
          </Button>
          <Button type="submit" loading={replace.isPending}>
            {t("registry.parties.save")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

interface MeasureValues {
  loa: string;
  beam: string;
  draft: string;
  air_draft: string;
}

/** Records what the marina measured; the measured dimensions then take over from the declared ones. */
export function MeasureDialog(props: { scope: Scope; vessel: Vessel; onClose: () => void }) {
  const { t } = usePageTexts(registryPageTexts);
  const v = props.vessel;
  const record = useRecordMeasurement(props.scope, v.id);
  const metres = (x: string, required: boolean) =>
    x.trim() === "" ? (required ? t("registry.form.required") : null) : parseMetres(x) === undefined ? t("registry.vessel.metresInvalid") : null;
  const form = useForm<MeasureValues>({
    mode: "controlled",
    initialValues: { loa: "", beam: "", draft: "", air_draft: "" },
    validate: { loa: (x) => metres(x, true), beam: (x) => metres(x, true), draft: (x) => metres(x, false), air_draft: (x) => metres(x, false) },
  });
  const f = (name: keyof MeasureValues) => ({ label: t(`registry.vessel.${name}`), ...form.getInputProps(name) });
  const opt = (x: string) => (x.trim() === "" ? undefined : parseMetres(x));
  const submit = form.onSubmit((x) =>
    record.mutate(
      { loa_cm: parseMetres(x.loa)!, beam_cm: parseMetres(x.beam)!, draft_cm: opt(x.draft), air_draft_cm: opt(x.air_draft) },
      {
        onSuccess: () => {
          notifications.show({ color: "teal", message: t("registry.measure.saved") });
          props.onClose();
        },
        onError: (err) => showSaveProblem(t, err, { loa_cm: "loa", beam_cm: "beam", draft_cm: "draft", air_draft_cm: "air_draft" }, form.setErrors),
      },
    ),
  );
  return (
    <Modal opened onClose={props.onClose} title={t("registry.measure.title", { name: v.name })} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="sm">
          <Text size="sm">{t("registry.measure.intro")}</Text>
          <SimpleGrid cols={2} spacing="sm">
            <TextInput {...f("loa")} required inputMode="decimal" data-autofocus />
            <TextInput {...f("beam")} required inputMode="decimal" />
            <TextInput {...f("draft")} inputMode="decimal" />
            <TextInput {...f("air_draft")} inputMode="decimal" />
          </SimpleGrid>
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("registry.form.cancel")}
            </Button>
            <Button type="submit" loading={record.isPending}>
              {t("registry.measure.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** The vessel's measurements over time, as the activity log keeps them. */
export function MeasurementHistory({ scope, vesselId }: { scope: Scope; vesselId: string }) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const log = useAuditLog(scope, { entity_type: "vessel", entity_id: vesselId });
  const rows = (log.data?.items ?? []).filter((e) => e.action === "vessel.measure");
  if (log.isPending || rows.length === 0) return null;
  const cm = (d: unknown, k: string) => {
    const x = d !== null && typeof d === "object" ? (d as Record<string, unknown>)[k] : undefined;
    return typeof x === "number" ? formatMetres(x, i18n.language) : "—";
  };
  return (
    <ScrollTable label={t("registry.measure.history")}>
      <Table verticalSpacing={4} aria-label={t("registry.measure.history")} mt="sm">
        <Table.Thead>
          <Table.Tr>
            <Table.Th scope="col">{t("registry.measure.when")}</Table.Th>
            <Table.Th scope="col" ta="right">
              {t("registry.measure.loa")}
            </Table.Th>
            <Table.Th scope="col" ta="right">
              {t("registry.measure.beam")}
            </Table.Th>
            <Table.Th scope="col" ta="right">
              {t("registry.measure.draft")}
            </Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {rows.map((e) => (
            <Table.Tr key={e.id}>
              <Table.Td>{new Date(e.created_at).toLocaleDateString(i18n.language)}</Table.Td>
              <Table.Td ta="right">{cm(e.diff, "loa_cm")}</Table.Td>
              <Table.Td ta="right">{cm(e.diff, "beam_cm")}</Table.Td>
              <Table.Td ta="right">{cm(e.diff, "draft_cm")}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </ScrollTable>
  );
}
