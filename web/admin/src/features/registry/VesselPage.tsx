// One vessel on one page: its particulars, the dimensions the marina uses (declared or measured,
// shown in metres), the customers linked to it, its documents and deadlines; edit and archive.
import { Alert, Anchor, Badge, Button, Card, Group, Modal, NumberInput, Select, SimpleGrid, Stack, Table, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconArchive, IconArchiveOff, IconPencil, IconRuler2, IconUsers } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import { isProblem } from "@vorlo/shared/api/problem";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { HULL_TYPES, useArchiveVessel, useDeadlines, useUpdateVessel, useVessel, type HullType, type Scope, type Vessel, type VesselPatch } from "./api";
import { DeadlinesTable, DocumentsTable, Field, RegistryCrumbs } from "./CustomerPage";
import { AddDocumentButton } from "./DocumentDialog";
import { formatMetres, metresText, parseMetres } from "./format";
import { ConfirmDialog, showSaveProblem, useRememberRecent } from "./parts";
import { MeasureDialog, MeasurementHistory, PartiesDialog } from "./VesselDialogs";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";

interface Marina {
  id: string;
  name: string;
  slug: string;
  permissions: readonly string[];
}

interface VesselFormValues {
  name: string;
  registration: string;
  hull_type: HullType;
  model: string;
  builder: string;
  year_built: number | string;
  home_port: string;
  flag: string;
  loa: string;
  beam: string;
  draft: string;
  notes: string;
}

const VESSEL_FIELD_OF: Record<string, string> = {
  name: "name",
  registration: "registration",
  hull_type: "hull_type",
  model: "model",
  builder: "builder",
  year_built: "year_built",
  home_port: "home_port",
  flag: "flag",
  loa_cm: "loa",
  beam_cm: "beam",
  draft_cm: "draft",
  notes: "notes",
};

function VesselEditDialog(props: { scope: Scope; vessel: Vessel; onClose: () => void; onReload: () => void }) {
  const { t } = usePageTexts(registryPageTexts);
  // The record as the dialog opened on it: the save sends its version even if a live update
  // refreshes the page meanwhile, so another desk's change is refused, never overwritten.
  const [v] = useState(props.vessel);
  const update = useUpdateVessel(props.scope, v.id);
  const metres = (text: string, required: boolean) =>
    text.trim() === "" ? (required ? t("registry.form.required") : null) : parseMetres(text) === undefined ? t("registry.vessel.metresInvalid") : null;
  const form = useForm<VesselFormValues>({
    mode: "controlled",
    initialValues: {
      name: v.name,
      registration: v.registration ?? "",
      hull_type: v.hull_type,
      model: v.model ?? "",
      builder: v.builder ?? "",
      year_built: v.year_built ?? "",
      home_port: v.home_port ?? "",
      flag: v.flag ?? "",
      loa: metresText(v.loa_cm),
      beam: metresText(v.beam_cm),
      draft: metresText(v.draft_cm),
      notes: v.notes,
    },
    validate: {
      name: (x) => (x.trim() === "" ? t("registry.form.required") : null),
      loa: (x) => metres(x, true),
      beam: (x) => metres(x, true),
      draft: (x) => metres(x, false),
    },
  });
  const f = (name: keyof VesselFormValues) => ({ label: t(`registry.vessel.${name}`), ...form.getInputProps(name) });
  const submit = form.onSubmit((x) => {
    const patch: VesselPatch = {
      name: x.name,
      registration: x.registration,
      hull_type: x.hull_type,
      model: x.model,
      builder: x.builder,
      home_port: x.home_port,
      flag: x.flag,
      loa_cm: parseMetres(x.loa),
      beam_cm: parseMetres(x.beam),
      draft_cm: x.draft.trim() === "" ? undefined : parseMetres(x.draft),
      year_built: typeof x.year_built === "number" ? x.year_built : undefined,
      notes: x.notes,
    };
    update.mutate(
      { version: v.version, patch },
      {
        onSuccess: () => {
          notifications.show({ color: "teal", message: t("registry.vessel.saved") });
          props.onClose();
        },
        onError: (err) =>
          showSaveProblem(t, err, VESSEL_FIELD_OF, form.setErrors, () => {
            props.onReload();
            props.onClose();
          }),
      },
    );
  });
  return (
    <Modal opened onClose={props.onClose} title={t("registry.vessel.editTitle")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}
      zIndex={180}>
      <form onSubmit={submit} noValidate className="vorlo-registry-form">
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
            <TextInput {...f("name")} required data-autofocus />
            <TextInput {...f("registration")} />
            <Select
              {...f("hull_type")}
              data={HULL_TYPES.map((h) => ({ value: h, label: t(`registry.hullTypes.${h}`) }))}
              allowDeselect={false}
            />
            <TextInput {...f("model")} />
            <TextInput {...f("builder")} />
            <NumberInput {...f("year_built")} min={1850} max={2100} allowDecimal={false} thousandSeparator="" />
            <TextInput {...f("home_port")} />
            <TextInput {...f("flag")} maxLength={2} />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 1, xs: 3 }} spacing="sm">
            <TextInput {...f("loa")} required inputMode="decimal" />
            <TextInput {...f("beam")} required inputMode="decimal" />
            <TextInput {...f("draft")} inputMode="decimal" />
          </SimpleGrid>
          <Textarea {...f("notes")} autosize minRows={2} maxRows={6} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("registry.form.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("registry.form.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function VesselPage(props: { scope: Scope; marina: Marina; userId: string; vesselId: string }) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { scope, marina } = props;
  const vessel = useVessel(scope, props.vesselId);
  const deadlines = useDeadlines(scope, { vessel_id: props.vesselId });
  const archive = useArchiveVessel(scope, props.vesselId);
  const [editing, setEditing] = useState(false);
  const [asking, setAsking] = useState(false);
  const [dialog, setDialog] = useState<"parties" | "measure" | undefined>();
  const v = vessel.data;
  useRememberRecent(props.userId, marina.id, v ? { kind: "vessel", id: v.id, label: v.name, detail: v.registration ?? undefined } : undefined);
  const lang = i18n.language;

  if (vessel.isPending) {
    return (
      <PageFrame title={t("common.loading")} marina={marina.name}>
        <LoadingRows rows={8} />
      </PageFrame>
    );
  }
  if (vessel.isError || v === undefined) {
    const notFound = isProblem(vessel.error) && vessel.error.status === 404;
    return (
      <PageFrame title={notFound ? t("registry.vessel.notFound") : t("areas.registry.title")} marina={marina.name}>
        <RegistryCrumbs marina={marina.slug} section="vessels" name={t("registry.vessel.notFound")} />
        <ErrorState error={vessel.error} onRetry={notFound ? undefined : () => void vessel.refetch()} />
      </PageFrame>
    );
  }
  const canWrite = marina.permissions.includes("customers.write");
  const archived = v.archived_at !== null;
  const measured = v.dimensions_source === "measured" && v.measured_at !== null;
  const doArchive = () =>
    archive.mutate(!archived, {
      onSuccess: () => {
        setAsking(false);
        notifications.show({ color: "teal", message: t(archived ? "registry.vessel.unarchived" : "registry.vessel.archived") });
      },
      onError: (err) => {
        setAsking(false);
        handleProblem(t, err);
      },
    });

  return (
    <PageFrame
      title={v.name}
      marina={marina.name}
      intro={[v.registration, t(`registry.hullTypes.${v.hull_type}`), t(`registry.unitClasses.${v.unit_class}`)].filter(Boolean).join(" · ")}
      actions={
        canWrite && (
          <>
            <Button leftSection={<IconPencil size={16} />} onClick={() => setEditing(true)}>
              {t("registry.vessel.edit")}
            </Button>
            <Button
              variant="default"
              leftSection={archived ? <IconArchiveOff size={16} /> : <IconArchive size={16} />}
              onClick={() => setAsking(true)}
            >
              {t(archived ? "registry.vessel.unarchive" : "registry.vessel.archive")}
            </Button>
          </>
        )
      }
    >
      <RegistryCrumbs marina={marina.slug} section="vessels" name={v.name} />
      {archived && (
        <Alert color="yellow" variant="light">
          {t("registry.vessel.archivedNotice")}
        </Alert>
      )}
      <Group gap="sm" role="group" aria-label={t("registry.customer.related")}>
        <Anchor component={Link} to={"/$marina/contracts" as never} params={{ marina: marina.slug } as never} search={{ vessel_id: v.id } as never} size="sm">
          {t("registry.vessel.contracts")}
        </Anchor>
        <Anchor component={Link} to={"/$marina/occupancy" as never} params={{ marina: marina.slug } as never} search={{ vessel_id: v.id } as never} size="sm">
          {t("registry.vessel.occupancy")}
        </Anchor>
        <Anchor
          component={Link}
          to={"/$marina/registry/audit" as never}
          params={{ marina: marina.slug } as never}
          search={{ entity_type: "vessel", entity_id: v.id } as never}
          size="sm"
        >
          {t("registry.vessel.activity")}
        </Anchor>
      </Group>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
        <Card withBorder padding="md" radius="md">
          <Group justify="space-between" mb="sm" gap="xs">
            <Title order={2} size="h5">
              {t("registry.vessel.dimensions")}
            </Title>
            {canWrite && !archived && (
              <Button size="compact-sm" variant="default" leftSection={<IconRuler2 size={14} aria-hidden />} onClick={() => setDialog("measure")}>
                {t("registry.vessel.measure")}
              </Button>
            )}
          </Group>
          <SimpleGrid cols={{ base: 2, xs: 4 }} spacing="sm">
            <Field label={t("registry.vessel.loa")}>{formatMetres(v.effective_loa_cm, lang)}</Field>
            <Field label={t("registry.vessel.beam")}>{formatMetres(v.effective_beam_cm, lang)}</Field>
            <Field label={t("registry.vessel.draft")}>{formatMetres(v.effective_draft_cm, lang)}</Field>
            <Field label={t("registry.vessel.air_draft")}>{formatMetres(v.measured_air_draft_cm ?? v.air_draft_cm, lang)}</Field>
          </SimpleGrid>
          <Text size="xs" c="gray.7" mt="sm">
            {t("registry.vessel.effective")}:{" "}
            {measured
              ? t("registry.vessel.measured", { date: formatCivilDate((v.measured_at ?? "").slice(0, 10), lang) })
              : t("registry.vessel.declared")}
            {measured && ` (${t("registry.vessel.declared")}: ${formatMetres(v.loa_cm, lang)} × ${formatMetres(v.beam_cm, lang)})`}
          </Text>
          {measured && <MeasurementHistory scope={scope} vesselId={v.id} />}
        </Card>
        <Card withBorder padding="md" radius="md">
          <Group justify="space-between" mb="sm" gap="xs">
            <Title order={2} size="h5">
              {t("registry.vessel.parties")}
            </Title>
            {canWrite && !archived && (
              <Button
                size="compact-sm"
                variant="default"
                leftSection={<IconUsers size={14} aria-hidden />}
                aria-label={t("registry.vessel.editPartiesFor")}
                onClick={() => setDialog("parties")}
              >
                {t("registry.vessel.editParties")}
              </Button>
            )}
          </Group>
          {v.parties.length === 0 ? (
            <EmptyState title={t("registry.vessel.noParties")} />
          ) : (
            <Stack gap={6}>
              {v.parties.map((p) => (
                <Group key={`${p.customer_id}-${p.role}`} gap="sm" justify="space-between" wrap="nowrap">
                  <Anchor
                    component={Link}
                    to={"/$marina/registry/customers/$customerId" as never}
                    params={{ marina: marina.slug, customerId: p.customer_id } as never}
                    size="sm"
                    fw={600}
                  >
                    {p.display_name}
                  </Anchor>
                  <Badge variant="outline" color="gray.8" size="sm" tt="none">
                    {t(`registry.roles.${p.role}`)}
                    {p.share_millis !== null && ` · ${(p.share_millis / 10).toLocaleString(lang)} %`}
                  </Badge>
                </Group>
              ))}
            </Stack>
          )}
        </Card>
      </SimpleGrid>
      <Card withBorder padding="md" radius="md">
        <Title order={2} size="h5" mb="sm">
          {t("registry.vessel.details")}
        </Title>
        <SimpleGrid cols={{ base: 2, sm: 3, md: 4 }} spacing="md" verticalSpacing="sm">
          <Field label={t("registry.vessel.registration")}>{v.registration}</Field>
          <Field label={t("registry.vessel.registry_office")}>{v.registry_office}</Field>
          <Field label={t("registry.vessel.flag")}>{v.flag}</Field>
          <Field label={t("registry.vessel.home_port")}>{v.home_port}</Field>
          <Field label={t("registry.vessel.model")}>{v.model}</Field>
          <Field label={t("registry.vessel.builder")}>{v.builder}</Field>
          <Field label={t("registry.vessel.year_built")}>{v.year_built}</Field>
          <Field label={t("registry.vessel.fuel")}>{v.fuel ? t(`registry.fuels.${v.fuel}`) : ""}</Field>
        </SimpleGrid>
        {v.engines.length > 0 && (
          <Table mt="sm" verticalSpacing={4}>
            <Table.Tbody>
              {v.engines.map((e, i) => (
                <Table.Tr key={i}>
                  <Table.Td>{[e.make, e.model].filter(Boolean).join(" ") || "—"}</Table.Td>
                  <Table.Td>{e.power_kw ? `${e.power_kw} kW` : e.power_hp ? `${e.power_hp} hp` : ""}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        )}
        {v.notes && (
          <Text size="sm" mt="sm" style={{ whiteSpace: "pre-wrap" }}>
            {v.notes}
          </Text>
        )}
      </Card>
      <Card withBorder padding="md" radius="md">
        <Group justify="space-between" mb="sm">
          <Title order={2} size="h5">
            {t("registry.vessel.documents")}
          </Title>
          {canWrite && <AddDocumentButton scope={scope} owner={{ vessel_id: v.id }} />}
        </Group>
        <DocumentsTable scope={scope} documents={v.documents} canWrite={canWrite} canAudit={marina.permissions.includes("audit.read")} />
      </Card>
      <Card withBorder padding="md" radius="md">
        <Title order={2} size="h5" mb="sm">
          {t("registry.vessel.deadlines")}
        </Title>
        {deadlines.isError ? (
          <ErrorState error={deadlines.error} onRetry={() => void deadlines.refetch()} />
        ) : deadlines.data ? (
          <DeadlinesTable deadlines={deadlines.data.items} marina={marina.slug} on="vessel" />
        ) : (
          <LoadingRows rows={2} />
        )}
      </Card>
      {dialog === "parties" && <PartiesDialog scope={scope} vessel={v} onClose={() => setDialog(undefined)} onReload={() => void vessel.refetch()} />}
      {dialog === "measure" && <MeasureDialog scope={scope} vessel={v} onClose={() => setDialog(undefined)} />}
      {editing && <VesselEditDialog scope={scope} vessel={v} onClose={() => setEditing(false)} onReload={() => void vessel.refetch()} />}
      <ConfirmDialog
        opened={asking}
        title={t(archived ? "registry.vessel.unarchiveTitle" : "registry.vessel.archiveTitle", { name: v.name })}
        body={t(archived ? "registry.vessel.unarchiveBody" : "registry.vessel.archiveBody")}
        confirm={t(archived ? "registry.vessel.unarchive" : "registry.vessel.archive")}
        busy={archive.isPending}
        onConfirm={doArchive}
        onClose={() => setAsking(false)}
      />
    </PageFrame>
  );
}
