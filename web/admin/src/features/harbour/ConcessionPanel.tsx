// The marina's state concession: the deed, its authority and term, the surfaces granted and the
// yearly fee, and the obligations that fall due under it: added, each marked done on the day it
// was, and deleted.
import { Button, Group, Paper, SimpleGrid, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney, todayIn } from "@vorlo/shared/format/money";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { IconPencil, IconPlus, IconTrash } from "@tabler/icons-react";
import { ConcessionForm } from "./ConcessionForm";
import { useConcession, useDeleteObligation, useMarkObligationDone, useObligations, type Obligation } from "./editApi";
import { ObligationForm } from "./ObligationForm";

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <Stack gap={0}>
      <Text size="sm" c="gray.7">
        {label}
      </Text>
      <Text fw={600}>{value}</Text>
    </Stack>
  );
}

export function ConcessionPanel({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const marina = useQuery({
    queryKey: ["marina", marinaId],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}", { params: { path: { marinaId } } })),
  });
  const currency = marina.data?.currency ?? "EUR";
  const today = todayIn(marina.data?.timezone ?? "Europe/Rome");
  const concession = useConcession(api, marinaId);
  const obligations = useObligations(api, marinaId);
  const done = useMarkObligationDone(api, marinaId);
  const [marking, setMarking] = useState<Obligation | undefined>(undefined);
  const [doneOn, setDoneOn] = useState(today);
  const [editing, setEditing] = useState(false);
  const [adding, setAdding] = useState(false);
  const [removing, setRemoving] = useState<Obligation | undefined>(undefined);
  const remove = useDeleteObligation(api, marinaId);
  const what = (o: Obligation) => o.description || t(`harbour.concession.kinds.${o.kind}`);
  const c = concession.data;
  const date = (d: string | undefined) => (d !== undefined ? formatCivilDate(d, lang) : "—");

  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md" data-testid="concession">
      {editing && c !== undefined && (
        <ConcessionForm
          api={api}
          marinaId={marinaId}
          concession={c}
          currency={currency}
          onClose={() => setEditing(false)}
          onReload={() => {
            setEditing(false);
            void concession.refetch();
          }}
        />
      )}
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="hc-title">
        <Stack gap="sm">
          <Group justify="space-between">
            <Title order={2} size="h4" id="hc-title">
              {t("harbour.concession.title")}
            </Title>
            {c !== undefined && (
              <Group gap="sm">
                <Text fw={700} size="sm" c={c.status === "active" ? undefined : "red.9"}>
                  {t(`harbour.concession.status.${c.status}`)}
                </Text>
                <Button variant="default" size="xs" leftSection={<IconPencil size={14} />} onClick={() => setEditing(true)}>
                  {t("harbour.concession.edit")}
                </Button>
              </Group>
            )}
          </Group>
          {concession.isError && <ErrorState error={concession.error} onRetry={() => void concession.refetch()} />}
          {c === undefined && !concession.isError && <LoadingRows rows={4} />}
          {c !== undefined && (
            <SimpleGrid cols={2} spacing="sm">
              <Fact label={t("harbour.concession.deed")} value={`${c.deed_kind} ${c.deed_number}`.trim() || "—"} />
              <Fact label={t("harbour.concession.authority")} value={c.authority || "—"} />
              <Fact label={t("harbour.concession.granted")} value={date(c.granted_on)} />
              <Fact label={t("harbour.concession.expires")} value={date(c.expires_on)} />
              <Fact label={t("harbour.concession.fee")} value={formatMoney(c.annual_fee_cents, currency, lang)} />
              {c.surfaces.map((s) => (
                <Fact
                  key={s.kind}
                  label={t(`harbour.concession.surface.${s.kind}`, { defaultValue: s.kind })}
                  value={`${new Intl.NumberFormat(lang, { maximumFractionDigits: 0 }).format(s.area_cm2 / 10_000)} m²`}
                />
              ))}
            </SimpleGrid>
          )}
          {c !== undefined && c.prescriptions !== "" && <Text size="sm">{c.prescriptions}</Text>}
        </Stack>
      </Paper>
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="ho-title">
        <Stack gap="sm">
          <Group justify="space-between">
            <Title order={2} size="h4" id="ho-title">
              {t("harbour.concession.obligations")}
            </Title>
            <Button variant="default" size="xs" leftSection={<IconPlus size={14} />} onClick={() => setAdding(true)}>
              {t("harbour.concession.add")}
            </Button>
          </Group>
          {obligations.isError && <ErrorState error={obligations.error} onRetry={() => void obligations.refetch()} />}
          {obligations.data === undefined && !obligations.isError && <LoadingRows rows={4} />}
          {obligations.data !== undefined && obligations.data.items.length === 0 && <EmptyState title={t("harbour.concession.none")} />}
          {obligations.data !== undefined && obligations.data.items.length > 0 && (
            <Table.ScrollContainer minWidth={440}>
              <Table aria-label={t("harbour.concession.obligations")} withTableBorder verticalSpacing={4}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th scope="col">{t("harbour.concession.what")}</Table.Th>
                    <Table.Th scope="col">{t("harbour.concession.due")}</Table.Th>
                    <Table.Th scope="col">{t("harbour.concession.doneOn")}</Table.Th>
                    <Table.Th scope="col">
                      <span className="hm-hidden">{t("harbour.concession.actions")}</span>
                    </Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {obligations.data.items.map((o) => (
                    <Table.Tr key={o.id}>
                      <Table.Td>
                        <Text size="sm">{o.description || t(`harbour.concession.kinds.${o.kind}`)}</Text>
                        <Text size="xs" c="gray.7">
                          {t(`harbour.concession.kinds.${o.kind}`)}
                          {o.recurrence === "yearly" ? ` · ${t("harbour.concession.yearly")}` : ""}
                          {o.amount_cents !== undefined ? ` · ${formatMoney(o.amount_cents, currency, lang)}` : ""}
                        </Text>
                      </Table.Td>
                      <Table.Td>
                        <Text size="sm" c={o.done_on === undefined && o.due_on < today ? "red.9" : undefined}>
                          {date(o.due_on)}
                          {o.done_on === undefined && o.due_on < today ? ` (${t("harbour.concession.late")})` : ""}
                        </Text>
                      </Table.Td>
                      <Table.Td>{date(o.done_on)}</Table.Td>
                      <Table.Td>
                        <Group gap={4} wrap="nowrap" justify="flex-end">
                          <Button
                            size="compact-sm"
                            variant="default"
                            onClick={() => {
                              setDoneOn(today);
                              setMarking(o);
                            }}
                            aria-label={t("harbour.concession.markNamed", { what: what(o) })}
                          >
                            {t("harbour.concession.mark")}
                          </Button>
                          <Button
                            size="compact-sm"
                            variant="subtle"
                            color="red.9"
                            onClick={() => setRemoving(o)}
                            aria-label={t("harbour.concession.removeNamed", { what: what(o) })}
                          >
                            <IconTrash size={16} aria-hidden="true" />
                          </Button>
                        </Group>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
          )}
        </Stack>
      </Paper>
      {adding && <ObligationForm api={api} marinaId={marinaId} currency={currency} today={today} onClose={() => setAdding(false)} />}
      {removing !== undefined && (
        <ConfirmDialog
          title={t("harbour.concession.removeTitle")}
          text={t("harbour.concession.removeText", { what: what(removing) })}
          confirm={t("harbour.concession.remove")}
          danger
          busy={remove.isPending}
          onClose={() => setRemoving(undefined)}
          onConfirm={() =>
            remove.mutate(removing, {
              onSuccess: () => {
                setRemoving(undefined);
                notifications.show({ color: "green", message: t("harbour.concession.removed") });
              },
              onError: (err) => handleProblem(t, err, { onReload: () => void obligations.refetch() }),
            })
          }
        />
      )}
      {marking !== undefined && (
        <ConfirmDialog
          title={t("harbour.concession.markTitle")}
          text={t(marking.recurrence === "yearly" ? "harbour.concession.markYearly" : "harbour.concession.markOnce", {
            what: marking.description || t(`harbour.concession.kinds.${marking.kind}`),
          })}
          confirm={t("harbour.concession.mark")}
          busy={done.isPending}
          onClose={() => setMarking(undefined)}
          onConfirm={() =>
            done.mutate(
              { obligation: marking, doneOn },
              {
                onSuccess: () => {
                  setMarking(undefined);
                  notifications.show({ color: "green", message: t("harbour.concession.marked") });
                },
                onError: (err) => handleProblem(t, err, { onReload: () => void obligations.refetch() }),
              },
            )
          }
        >
          <TextInput type="date" label={t("harbour.concession.doneOn")} value={doneOn} onChange={(e) => setDoneOn(e.currentTarget.value)} required />
        </ConfirmDialog>
      )}
    </SimpleGrid>
  );
}
