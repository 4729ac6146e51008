// One stay in detail beside the planner: vessel, contract, nights, releases and the stays it was
// moved from; from here it is moved (the same dialog a drop opens) or swapped with another stay.
import { Alert, Anchor, Badge, Button, Divider, Drawer, Group, List, Select, Skeleton, Stack, Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { ErrorState } from "@vorlo/shared/ui/states";
import { notifications } from "@mantine/notifications";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useAllocation, useDeleteBlock, useSwapAllocations, type AllocationDetail, type MapAllocation, type MoveResult } from "./api";
import { daysBetween } from "./layout";
import { ReleasePanel } from "./ReleasePanel";

export function AllocationDrawer(props: {
  api: Api;
  marinaId: string;
  allocationId: string;
  /** The other stays the planner shows, for a swap. */
  others: readonly MapAllocation[];
  codeOf: (resourceId: string) => string;
  onClose: () => void;
  onOpen: (allocationId: string) => void;
  onMove: (stay: Omit<AllocationDetail, "vessel"> & { vessel?: { name: string } }) => void;
  onSwapped: (result: MoveResult) => void;
  today: string;
}) {
  const { api, marinaId, allocationId, codeOf } = props;
  const { t, i18n } = useTranslation();
  const detail = useAllocation(api, marinaId, allocationId);
  const key = useActionKey();
  const swap = useSwapAllocations(api, marinaId, key);
  const [partner, setPartner] = useState<string | null>(null);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const remove = useDeleteBlock(api, marinaId);
  const date = (d: string) => formatCivilDate(d, i18n.language);
  const a = detail.data;
  // The detail names the vessel by id only; the planner's own row carries its brief.
  const vessel = a?.vessel ?? props.others.find((o) => o.id === allocationId)?.vessel;

  return (
    <Drawer
      opened
      onClose={props.onClose}
      position="right"
      size="md"
      title={vessel?.name ?? t("occupancy.detail.title")}
      closeButtonProps={{ "aria-label": t("occupancy.detail.close") }}
    >
      {detail.isPending && <Skeleton height={220} />}
      {detail.isError && <ErrorState error={detail.error} onRetry={() => void detail.refetch()} />}
      {a && (
        <Stack gap="sm" data-testid="allocation-detail">
          <Group gap="xs">
            <Badge variant="light">{t(`occupancy.detail.kinds.${a.kind}`)}</Badge>
            <Badge variant="outline" color="gray">
              {t(`occupancy.detail.statuses.${a.status}`)}
            </Badge>
          </Group>
          <Field label={t("occupancy.detail.berth")}>
            <Text fw={700} data-testid="detail-berth">
              {a.resource_code ?? codeOf(a.resource_id)}
            </Text>
          </Field>
          <Field label={t("occupancy.detail.nights")}>
            <Text>
              {t("occupancy.planner.range", { from: date(a.first_night), to: date(a.last_night) })} ·{" "}
              {t("occupancy.detail.nightsCount", { count: daysBetween(a.first_night, a.last_night) + 1 })}
            </Text>
          </Field>
          {vessel && (
            <Field label={t("occupancy.detail.vessel")}>
              <Text>
                {vessel.name} ·{" "}
                {t("occupancy.detail.dimensions", {
                  loa: (vessel.loa_cm / 100).toLocaleString(i18n.language),
                  beam: (vessel.beam_cm / 100).toLocaleString(i18n.language),
                })}
              </Text>
            </Field>
          )}
          <Field label={t("occupancy.detail.contract")}>
            <Text>{a.contract ? a.contract.code : t("occupancy.detail.noContract")}</Text>
          </Field>
          {a.block_reason && (
            <Field label={t("occupancy.detail.blockReason")}>
              <Text>{a.block_reason}</Text>
            </Field>
          )}
          <Field label={t("occupancy.detail.releases")}>
            <ReleasePanel api={api} marinaId={marinaId} stay={a} today={props.today} canRelease={a.status === "active" && a.kind === "contract" && a.last_night >= props.today} />
          </Field>
          <Field label={t("occupancy.detail.movedFrom")}>
            {a.moved_from_chain.length === 0 ? (
              <Text c="gray.7">{t("occupancy.detail.notMoved")}</Text>
            ) : (
              <List size="sm" data-testid="moved-from">
                {a.moved_from_chain.map((id, i) => (
                  <List.Item key={id}>
                    <Anchor component="button" type="button" onClick={() => props.onOpen(id)}>
                      {t("occupancy.detail.openPrevious", { n: i + 1 })}
                    </Anchor>
                  </List.Item>
                ))}
              </List>
            )}
          </Field>
          {a.status === "active" && a.kind === "block" && (
            <>
              <Divider />
              {confirmRemove ? (
                <Alert color="red" title={t("occupancy.block.removeTitle")}>
                  <Text size="sm" mb="xs">
                    {t("occupancy.block.removeBody")}
                  </Text>
                  <Group gap="xs">
                    <Button variant="default" size="xs" onClick={() => setConfirmRemove(false)}>
                      {t("occupancy.move.cancel")}
                    </Button>
                    <Button
                      color="red"
                      size="xs"
                      loading={remove.isPending}
                      onClick={() =>
                        remove.mutate(
                          { id: a.id, version: a.version },
                          {
                            onSuccess: () => {
                              notifications.show({ color: "green", message: t("occupancy.block.removed") });
                              props.onClose();
                            },
                            onError: (err) => handleProblem(t, err, { onReload: () => void detail.refetch() }),
                          },
                        )
                      }
                    >
                      {t("occupancy.block.remove")}
                    </Button>
                  </Group>
                </Alert>
              ) : (
                <Button color="red" variant="light" onClick={() => setConfirmRemove(true)}>
                  {t("occupancy.block.remove")}
                </Button>
              )}
            </>
          )}
          {a.status === "active" && a.vessel_id && (
            <>
              <Divider />
              <Button onClick={() => props.onMove({ ...a, vessel })}>{t("occupancy.detail.move")}</Button>
              <Select
                label={t("occupancy.detail.swapWith")}
                searchable
                clearable
                value={partner}
                onChange={setPartner}
                limit={60}
                data={props.others
                  .filter((o) => o.id !== a.id && o.vessel && o.status === "active")
                  .map((o) => ({
                    value: o.id,
                    label: `${o.vessel!.name} · ${codeOf(o.resource_id)} · ${date(o.first_night)}–${date(o.last_night)}`,
                  }))}
              />
              <Button
                variant="default"
                disabled={partner === null}
                loading={swap.isPending}
                onClick={() => {
                  const b = props.others.find((o) => o.id === partner);
                  if (!b) return;
                  swap.mutate(
                    { a: { allocation_id: a.id, version: a.version }, b: { allocation_id: b.id, version: b.version } },
                    { onSuccess: props.onSwapped, onError: (err) => handleProblem(t, err) },
                  );
                }}
              >
                {t("occupancy.detail.swap")}
              </Button>
            </>
          )}
        </Stack>
      )}
    </Drawer>
  );
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div>
      <Text size="xs" c="gray.7" fw={600}>
        {label}
      </Text>
      {children}
    </div>
  );
}
