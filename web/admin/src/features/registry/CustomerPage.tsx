// One customer on one page: the details, their vessels, documents, deadlines and consents (the
// server's overview, read once), every related record one click away, edit and archive.
import { Alert, Anchor, Badge, Breadcrumbs, Button, Card, Group, Menu, SimpleGrid, Stack, Table, Tabs, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconArchive, IconArchiveOff, IconChevronDown, IconFileExport, IconGitMerge, IconPencil, IconPlus, IconUserOff } from "@tabler/icons-react";
import { Link, useNavigate } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { isProblem } from "@vorlo/shared/api/problem";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  exportCustomer,
  useArchiveCustomer,
  useCustomerOverview,
  type Customer,
  type Deadline,
  type Scope,
} from "./api";
import { CustomerEditDialog } from "./CustomerForm";
import { ConsentForm } from "./ConsentForm";
import { AnonymizeDialog, MergeDialog } from "./CustomerMerge";
import { VesselCreateDialog } from "./VesselDialogs";
import { AddDocumentButton } from "./DocumentDialog";
import { DocumentsTable } from "./DocumentsTable";

export { DocumentsTable };
import { formatMetres } from "./format";
import { CustomerMessages } from "./CustomerMessages";
import { customerTab, type CustomerTab } from "./search";
import { ConfirmDialog, ScrollTable, useRememberRecent } from "./parts";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";


interface Marina {
  id: string;
  name: string;
  slug: string;
  permissions: readonly string[];
}

export function RegistryCrumbs({ marina, section, name }: { marina: string; section: "customers" | "vessels"; name: string }) {
  const { t } = usePageTexts(registryPageTexts);
  return (
    <nav aria-label={t("registry.customer.breadcrumbs")}>
      <Breadcrumbs separatorMargin={6}>
        <Anchor component={Link} to={"/$marina/registry" as never} params={{ marina } as never} size="sm">
          {t("areas.registry.title")}
        </Anchor>
        <Anchor
          component={Link}
          to={(section === "customers" ? "/$marina/registry" : "/$marina/registry/vessels") as never}
          params={{ marina } as never}
          size="sm"
        >
          {t(`registry.tabs.${section}`)}
        </Anchor>
        <Text size="sm" aria-current="page" truncate maw={260}>
          {name}
        </Text>
      </Breadcrumbs>
    </nav>
  );
}

/** A labelled value of a record's details. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Stack gap={0}>
      <Text size="xs" c="gray.7">
        {label}
      </Text>
      <Text size="sm" component="div" style={{ overflowWrap: "anywhere" }}>
        {children === "" || children === null || children === undefined ? "—" : children}
      </Text>
    </Stack>
  );
}

function Details({ c }: { c: Customer }) {
  const { t } = usePageTexts(registryPageTexts);
  const a = c.billing_address;
  const address = [a.line1, a.line2, [a.postal_code, a.city, a.province ? `(${a.province})` : ""].filter(Boolean).join(" "), a.country]
    .filter(Boolean)
    .join(", ");
  const terms = c.payment_terms
    ? t(c.payment_terms.end_of_month ? "registry.customer.paymentDaysEom" : "registry.customer.paymentDays", {
        days: c.payment_terms.days,
      })
    : "";
  return (
    <SimpleGrid cols={{ base: 1, xs: 2, md: 3 }} spacing="md" verticalSpacing="sm">
      <Field label={t("registry.form.kind")}>{t(`registry.kinds.${c.kind}`)}</Field>
      <Field label={t("registry.form.fiscal_code")}>
        {c.fiscal_code && (
          <Text span ff="monospace" size="sm">
            {c.fiscal_code}
          </Text>
        )}
      </Field>
      <Field label={t("registry.form.vat_number")}>{c.vat_number}</Field>
      {c.kind === "company" && <Field label={t("registry.form.sdi_code")}>{c.sdi_code}</Field>}
      {c.kind === "company" && <Field label={t("registry.form.pec")}>{c.pec}</Field>}
      <Field label={t("registry.form.email")}>
        {c.emails.length === 0
          ? ""
          : c.emails.map((e) => (
              <div key={e.value}>
                <Anchor href={`mailto:${e.value}`} size="sm">
                  {e.value}
                </Anchor>
                {e.label && ` (${e.label})`}
              </div>
            ))}
      </Field>
      <Field label={t("registry.form.phone")}>
        {c.phones.length === 0
          ? ""
          : c.phones.map((p) => (
              <div key={p.value}>
                <Anchor href={`tel:${p.value}`} size="sm">
                  {p.value}
                </Anchor>
                {p.label && ` (${p.label})`}
              </div>
            ))}
      </Field>
      <Field label={t("registry.form.category")}>{c.category ? t(`registry.categories.${c.category}`) : ""}</Field>
      <Field label={t("registry.form.tags")}>
        {c.tags.length === 0 ? (
          ""
        ) : (
          <Group gap={4}>
            {c.tags.map((g) => (
              <Badge key={g} variant="outline" color="gray.8" size="sm" tt="none">
                {g}
              </Badge>
            ))}
          </Group>
        )}
      </Field>
      <Field label={t("registry.form.locale")}>{t(`registry.locales.${c.locale}`)}</Field>
      <Field label={t("registry.form.address")}>{address}</Field>
      <Field label={t("registry.customer.paymentTerms")}>{terms}</Field>
      <Field label={t("registry.customer.iban")}>{c.iban_masked}</Field>
      <Field label={t("registry.form.notes")}>
        <span style={{ whiteSpace: "pre-wrap" }}>{c.notes}</span>
      </Field>
    </SimpleGrid>
  );
}

const URGENCY_COLOR = { overdue: "red.9", due_soon: "yellow.4", later: "gray.7" } as const;

/** A record's open deadlines; `on` names the record the page shows, so a row links the other one. */
export function DeadlinesTable({
  deadlines,
  marina,
  on,
}: {
  deadlines: readonly Deadline[];
  marina: string;
  on: "customer" | "vessel";
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  if (deadlines.length === 0) return <EmptyState title={t("registry.customer.noDeadlines")} />;
  return (
    <ScrollTable label={t("registry.customer.deadlines")}>
        <Table verticalSpacing={6} aria-label={t("registry.customer.deadlines")}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th scope="col">{t("registry.deadlines.due")}</Table.Th>
            <Table.Th scope="col">{t("registry.deadlines.kind")}</Table.Th>
            <Table.Th scope="col">{t("registry.deadlines.urgency")}</Table.Th>
            <Table.Th scope="col">{t("registry.deadlines.subject")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {deadlines.map((d) => (
            <Table.Tr key={d.id}>
              <Table.Td>{formatCivilDate(d.due_on, i18n.language)}</Table.Td>
              <Table.Td>{t(`registry.deadlines.kinds.${d.kind}`, { defaultValue: d.kind })}</Table.Td>
              <Table.Td>
                <Badge variant="filled" color={URGENCY_COLOR[d.urgency]} autoContrast size="sm">
                  {t(`registry.deadlines.urgencies.${d.urgency}`)}
                </Badge>
              </Table.Td>
              <Table.Td>
                {d.vessel && on === "customer" ? (
                  <Anchor component={Link} to={"/$marina/registry/vessels/$vesselId" as never} params={{ marina, vesselId: d.vessel.id } as never} size="sm">
                    {d.vessel.name}
                  </Anchor>
                ) : d.customer && on === "vessel" ? (
                  <Anchor
                    component={Link}
                    to={"/$marina/registry/customers/$customerId" as never}
                    params={{ marina, customerId: d.customer.id } as never}
                    size="sm"
                  >
                    {d.customer.display_name}
                  </Anchor>
                ) : (
                  "—"
                )}
                {d.note && (
                  <Text size="xs" c="gray.7">
                    {d.note}
                  </Text>
                )}
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </ScrollTable>
  );
}

export function CustomerPage(props: {
  scope: Scope;
  marina: Marina;
  userId: string;
  customerId: string;
  tab: CustomerTab | undefined;
  onTab: (tab: CustomerTab | undefined) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { scope, marina } = props;
  const overview = useCustomerOverview(scope, props.customerId);
  const archive = useArchiveCustomer(scope, props.customerId);
  const [editing, setEditing] = useState(false);
  const [asking, setAsking] = useState(false);
  const [dialog, setDialog] = useState<"merge" | "anonymize" | "vessel" | undefined>();
  const navigate = useNavigate();
  const o = overview.data;
  const c = o?.customer;
  useRememberRecent(
    props.userId,
    marina.id,
    c && !c.anonymized_at ? { kind: "customer", id: c.id, label: c.display_name, detail: c.fiscal_code ?? c.vat_number ?? undefined } : undefined,
  );

  if (overview.isPending) {
    return (
      <PageFrame title={t("common.loading")} marina={marina.name}>
        <LoadingRows rows={8} />
      </PageFrame>
    );
  }
  if (overview.isError || o === undefined || c === undefined) {
    const notFound = isProblem(overview.error) && overview.error.status === 404;
    return (
      <PageFrame title={notFound ? t("registry.customer.notFound") : t("areas.registry.title")} marina={marina.name}>
        <RegistryCrumbs marina={marina.slug} section="customers" name={t("registry.customer.notFound")} />
        <ErrorState error={overview.error} onRetry={notFound ? undefined : () => void overview.refetch()} />
      </PageFrame>
    );
  }

  const canWrite = marina.permissions.includes("customers.write");
  const final = c.merged_into_id !== null || c.anonymized_at !== null;
  const archived = c.archived_at !== null;
  const doArchive = () =>
    archive.mutate(!archived, {
      onSuccess: () => {
        setAsking(false);
        notifications.show({ color: "teal", message: t(archived ? "registry.customer.unarchived" : "registry.customer.archived") });
      },
      onError: (err) => {
        setAsking(false);
        handleProblem(t, err);
      },
    });
  const tab = props.tab ?? "details";
  const download = async () => {
    try {
      const data = await exportCustomer(scope, c.id);
      const url = URL.createObjectURL(new Blob([JSON.stringify(data, null, 2)], { type: "application/json" }));
      const a = document.createElement("a");
      a.href = url;
      a.download = `customer-${c.id}.json`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    } catch (err) {
      handleProblem(t, err);
    }
  };
  const count = (n: number) => (
    <Badge size="sm" variant="outline" color="gray.8" ml={4} aria-hidden>
      {n}
    </Badge>
  );

  return (
    <PageFrame
      title={c.display_name || t("registry.anonymizedBadge")}
      marina={marina.name}
      intro={
        <>
          {t(`registry.kinds.${c.kind}`)}
          {c.category && ` · ${t(`registry.categories.${c.category}`)}`}
          {" · "}
          {t("registry.customer.createdAt", { date: formatCivilDate(c.created_at.slice(0, 10), i18n.language) })}
        </>
      }
      actions={
        <>
          {canWrite && !final && (
            <>
              <Button leftSection={<IconPencil size={16} />} onClick={() => setEditing(true)}>
                {t("registry.customer.edit")}
              </Button>
              <Button
                variant="default"
                leftSection={archived ? <IconArchiveOff size={16} /> : <IconArchive size={16} />}
                onClick={() => setAsking(true)}
              >
                {t(archived ? "registry.customer.unarchive" : "registry.customer.archive")}
              </Button>
            </>
          )}
          <Button variant="default" leftSection={<IconFileExport size={16} />} onClick={() => void download()}>
            {t("registry.customer.export")}
          </Button>
          {canWrite && c.anonymized_at === null && (
            <Menu position="bottom-end" withinPortal>
              <Menu.Target>
                <Button variant="default" rightSection={<IconChevronDown size={14} aria-hidden />}>
                  {t("registry.customer.more")}
                </Button>
              </Menu.Target>
              <Menu.Dropdown>
                {!final && (
                  <Menu.Item leftSection={<IconGitMerge size={16} aria-hidden />} onClick={() => setDialog("merge")}>
                    {t("registry.customer.merge")}
                  </Menu.Item>
                )}
                <Menu.Item color="red.9" leftSection={<IconUserOff size={16} aria-hidden />} onClick={() => setDialog("anonymize")}>
                  {t("registry.customer.anonymize")}
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
          )}
        </>
      }
    >
      <RegistryCrumbs marina={marina.slug} section="customers" name={c.display_name} />
      {c.merged_into_id !== null && (
        <Alert color="gray" variant="light">
          {t("registry.customer.mergedNotice")}{" "}
          <Anchor c="dark.9" underline="always" component={Link} to={"/$marina/registry/customers/$customerId" as never} params={{ marina: marina.slug, customerId: c.merged_into_id } as never}>
            {t("registry.customer.mergedOpen")}
          </Anchor>
        </Alert>
      )}
      {c.anonymized_at !== null && (
        <Alert color="gray" variant="light">
          {t("registry.customer.anonymizedNotice")}
        </Alert>
      )}
      {archived && c.merged_into_id === null && (
        <Alert color="yellow" variant="light">
          {t("registry.customer.archivedNotice")}
        </Alert>
      )}
      {o.duplicates.length > 0 && !final && (
        <Alert color="yellow" variant="light">
          <Group gap="sm">
            <Text size="sm" fw={600}>
              {t("registry.customer.duplicatesNotice")}
            </Text>
            {o.duplicates.map((d) => (
              <Anchor
                key={d.id}
                component={Link}
                to={"/$marina/registry/customers/$customerId" as never}
                params={{ marina: marina.slug, customerId: d.id } as never}
                size="sm"
                c="dark.9"
                underline="always"
              >
                {d.display_name}
              </Anchor>
            ))}
          </Group>
        </Alert>
      )}
      <Group gap="sm" aria-label={t("registry.customer.related")} role="group">
        <Anchor component={Link} to={"/$marina/contracts" as never} params={{ marina: marina.slug } as never} search={{ customer_id: c.id } as never} size="sm">
          {t("registry.customer.contracts")}
        </Anchor>
        <Anchor component={Link} to={"/$marina/billing" as never} params={{ marina: marina.slug } as never} search={{ customer_id: c.id } as never} size="sm">
          {t("registry.customer.charges")}
        </Anchor>
        <Anchor
          component={Link}
          to={"/$marina/billing" as never}
          params={{ marina: marina.slug } as never}
          search={{ customer_id: c.id, view: "statement" } as never}
          size="sm"
        >
          {t("registry.customer.statement")}
        </Anchor>
        <Anchor
          component={Link}
          to={"/$marina/registry/audit" as never}
          params={{ marina: marina.slug } as never}
          search={{ entity_type: "customer", entity_id: c.id } as never}
          size="sm"
        >
          {t("registry.customer.activity")}
        </Anchor>
      </Group>
      <Card withBorder padding="md" radius="md">
        <Tabs value={tab} onChange={(v) => props.onTab(customerTab(v))} keepMounted={false}>
          <Tabs.List aria-label={t("registry.customer.tabs")} mb="md" style={{ flexWrap: "wrap" }}>
            <Tabs.Tab value="details">{t("registry.customer.details")}</Tabs.Tab>
            <Tabs.Tab value="vessels">
              {t("registry.customer.vessels")}
              {count(o.vessels.length)}
            </Tabs.Tab>
            <Tabs.Tab value="documents">
              {t("registry.customer.documents")}
              {count(o.documents.length)}
            </Tabs.Tab>
            <Tabs.Tab value="deadlines">
              {t("registry.customer.deadlines")}
              {count(o.deadlines.length)}
            </Tabs.Tab>
            <Tabs.Tab value="consents">{t("registry.customer.consents")}</Tabs.Tab>
            <Tabs.Tab value="messages">{t("registry.customer.messages")}</Tabs.Tab>
          </Tabs.List>
          <Tabs.Panel value="details">
            <Details c={c} />
          </Tabs.Panel>
          <Tabs.Panel value="vessels">
            {canWrite && !final && (
              <Group justify="flex-end" mb="xs">
                <Button variant="default" leftSection={<IconPlus size={16} aria-hidden />} onClick={() => setDialog("vessel")}>
                  {t("registry.customer.addVessel")}
                </Button>
              </Group>
            )}
            {o.vessels.length === 0 ? (
              <EmptyState title={t("registry.customer.noVessels")} />
            ) : (
              <ScrollTable label={t("registry.customer.vessels")}>
        <Table verticalSpacing={6} aria-label={t("registry.customer.vessels")}>
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th scope="col">{t("registry.vessels.col.name")}</Table.Th>
                      <Table.Th scope="col">{t("registry.vessels.col.registration")}</Table.Th>
                      <Table.Th scope="col" ta="right">
                        {t("registry.vessels.col.loa")}
                      </Table.Th>
                      <Table.Th scope="col" ta="right">
                        {t("registry.vessels.col.beam")}
                      </Table.Th>
                      <Table.Th scope="col">{t("registry.customer.roles")}</Table.Th>
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {o.vessels.map((l) => (
                      <Table.Tr key={l.vessel.id}>
                        <Table.Td>
                          <Anchor
                            component={Link}
                            to={"/$marina/registry/vessels/$vesselId" as never}
                            params={{ marina: marina.slug, vesselId: l.vessel.id } as never}
                            size="sm"
                            fw={600}
                          >
                            {l.vessel.name}
                          </Anchor>
                        </Table.Td>
                        <Table.Td>{l.vessel.registration ?? "—"}</Table.Td>
                        <Table.Td ta="right">{formatMetres(l.vessel.effective_loa_cm, i18n.language)}</Table.Td>
                        <Table.Td ta="right">{formatMetres(l.vessel.effective_beam_cm, i18n.language)}</Table.Td>
                        <Table.Td>
                          {l.roles.map((r) => t(`registry.roles.${r}`)).join(", ")}
                          {l.share_millis !== null && ` · ${(l.share_millis / 10).toLocaleString(i18n.language)} %`}
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              </ScrollTable>
            )}
          </Tabs.Panel>
          <Tabs.Panel value="documents">
            {canWrite && !final && (
              <Group justify="flex-end" mb="xs">
                <AddDocumentButton scope={scope} owner={{ customer_id: c.id }} />
              </Group>
            )}
            <DocumentsTable scope={scope} documents={o.documents} canWrite={canWrite && !final} canAudit={marina.permissions.includes("audit.read")} />
          </Tabs.Panel>
          <Tabs.Panel value="deadlines">
            <DeadlinesTable deadlines={o.deadlines} marina={marina.slug} on="customer" />
          </Tabs.Panel>
          <Tabs.Panel value="consents">
            {o.consents.length === 0 ? (
              <EmptyState title={t("registry.customer.noConsents")} />
            ) : (
              <Stack gap={6}>
                {o.consents.map((k) => (
                  <Group key={k.id} gap="sm">
                    <Text size="sm" fw={600} w={120}>
                      {t(`registry.consentKinds.${k.kind}`)}
                    </Text>
                    <Badge variant="filled" color={k.granted ? "teal.9" : "red.9"} size="sm">
                      {t(k.granted ? "registry.consentGranted" : "registry.consentRefused")}
                    </Badge>
                    <Text size="xs" c="gray.7">
                      {k.policy_version} · {formatCivilDate(k.recorded_at.slice(0, 10), i18n.language)}
                      {k.recorded_by && ` · ${k.recorded_by.name}`}
                    </Text>
                  </Group>
                ))}
              </Stack>
            )}
            {canWrite && !final && <ConsentForm scope={scope} customerId={c.id} lastVersion={o.consents[0]?.policy_version} />}
          </Tabs.Panel>
          <Tabs.Panel value="messages">
            <CustomerMessages scope={scope} customerId={c.id} />
          </Tabs.Panel>
        </Tabs>
      </Card>
      {editing && (
        <CustomerEditDialog
          scope={scope}
          customer={c}
          opened={editing}
          onClose={() => setEditing(false)}
          onReload={() => void overview.refetch()}
        />
      )}
      {dialog === "merge" && (
        <MergeDialog
          scope={scope}
          customer={c}
          suggestions={o.duplicates}
          onClose={() => setDialog(undefined)}
          onMerged={(id) => {
            setDialog(undefined);
            if (id !== c.id)
              void navigate({ to: "/$marina/registry/customers/$customerId" as never, params: { marina: marina.slug, customerId: id } as never });
          }}
        />
      )}
      {dialog === "vessel" && (
        <VesselCreateDialog
          scope={scope}
          owner={{ id: c.id, name: c.display_name }}
          onClose={() => setDialog(undefined)}
          onCreated={(vesselId) =>
            void navigate({ to: "/$marina/registry/vessels/$vesselId" as never, params: { marina: marina.slug, vesselId } as never })
          }
        />
      )}
      {dialog === "anonymize" && <AnonymizeDialog scope={scope} customer={c} onClose={() => setDialog(undefined)} />}
      <ConfirmDialog
        opened={asking}
        title={t(archived ? "registry.customer.unarchiveTitle" : "registry.customer.archiveTitle", { name: c.display_name })}
        body={t(archived ? "registry.customer.unarchiveBody" : "registry.customer.archiveBody")}
        confirm={t(archived ? "registry.customer.unarchive" : "registry.customer.archive")}
        busy={archive.isPending}
        onConfirm={doArchive}
        onClose={() => setAsking(false)}
      />
    </PageFrame>
  );
}
