// One work order: its state and moves, its budget lines, tasks with dependencies, progress and
// photos, the materials issued and the external costs, variation quotes, and the final account
// with the billings that invoice it.
import { Alert, Anchor, Breadcrumbs, Button, Group, Modal, MultiSelect, Progress, Stack, Tabs, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCreateVariation, useTransition, useWorkOrder, useWorkPackages, type WorkOrder, type WorkOrderAction } from "./api";
import { Figure, StateBadge, useFormat, useI18nText, FORM_CONTRAST } from "./common";
import { movesFrom } from "./model";
import { TasksSection } from "./TasksSection";
import { MaterialsSection, ExternalCostsSection } from "./CostsSections";
import { AccountSection } from "./AccountSection";

export function WorkOrderPage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  workOrderId: string;
  manager: boolean;
  onBack: () => void;
  openQuote: (id: string) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const order = useWorkOrder(props.api, props.marinaId, props.workOrderId);
  const transition = useTransition(props.api, props.marinaId);
  const [asking, setAsking] = useState<WorkOrderAction>();
  const [variation, setVariation] = useState(false);
  const [tab, setTab] = useState<string | null>("tasks");
  const o = order.data;
  const ctx = { api: props.api, marinaId: props.marinaId };

  const move = (action: WorkOrderAction, reason?: string) => {
    if (!o) return;
    transition.mutate(
      { id: o.id, version: o.version, action, reason },
      {
        onSuccess: (r) => {
          notifications.show({ color: "green", message: t("yard.order.moved", { state: t(`yard.orderStates.${r.status}`) }) });
          for (const w of r.warnings) notifications.show({ color: "yellow", message: t(`yard.warnings.${w}`, { defaultValue: w }) });
        },
        onError: (err) => handleProblem(t, err, { onReload: () => void order.refetch() }),
      },
    );
  };

  return (
    <PageFrame
      title={o ? t("yard.order.title", { number: o.number }) : t("yard.order.titleLoading")}
      marina={props.marinaName}
      intro={
        <Breadcrumbs>
          <Anchor component="button" type="button" size="sm" onClick={props.onBack}>
            {t("yard.tabs.board")}
          </Anchor>
          <Text size="sm">{o?.number ?? "…"}</Text>
        </Breadcrumbs>
      }
      actions={
        o &&
        props.manager && (
          <>
            {movesFrom(o.status).map((m) => (
              <Button
                key={m.action}
                variant={m.action === "cancel" ? "default" : "filled"}
                color={m.action === "cancel" ? "red" : undefined}
                onClick={() => (m.action === "hold" || m.action === "cancel" ? setAsking(m.action) : move(m.action))}
                loading={transition.isPending && transition.variables.action === m.action}
              >
                {t(`yard.actions.${m.action}`)}
              </Button>
            ))}
            {["planned", "in_progress", "on_hold", "completed"].includes(o.status) && (
              <Button variant="default" onClick={() => setVariation(true)}>
                {t("yard.order.variation")}
              </Button>
            )}
            {o.quote_id && (
              <Button variant="subtle" onClick={() => props.openQuote(o.quote_id!)}>
                {t("yard.order.quote")}
              </Button>
            )}
          </>
        )
      }
    >
      <div style={FORM_CONTRAST}>
      {order.isPending ? (
        <LoadingRows rows={8} />
      ) : order.isError ? (
        <ErrorState error={order.error} onRetry={() => void order.refetch()} />
      ) : (
        <Stack gap="md" style={{ minWidth: 0 }}>
          <OrderHead o={order.data} fmt={fmt} />
          <Tabs value={tab} onChange={setTab} keepMounted={false} style={{ minWidth: 0 }}>
            <Tabs.List style={{ flexWrap: "wrap" }}>
              <Tabs.Tab value="tasks">{t("yard.order.tabs.tasks")}</Tabs.Tab>
              <Tabs.Tab value="materials">{t("yard.order.tabs.materials")}</Tabs.Tab>
              <Tabs.Tab value="costs">{t("yard.order.tabs.costs")}</Tabs.Tab>
              <Tabs.Tab value="account">{t("yard.order.tabs.account")}</Tabs.Tab>
            </Tabs.List>
            <Tabs.Panel value="tasks" pt="md">
              <TasksSection {...ctx} order={order.data} manager={props.manager} />
            </Tabs.Panel>
            <Tabs.Panel value="materials" pt="md">
              <MaterialsSection {...ctx} order={order.data} />
            </Tabs.Panel>
            <Tabs.Panel value="costs" pt="md">
              <ExternalCostsSection {...ctx} order={order.data} manager={props.manager} />
            </Tabs.Panel>
            <Tabs.Panel value="account" pt="md">
              <AccountSection {...ctx} order={order.data} manager={props.manager} />
            </Tabs.Panel>
          </Tabs>
        </Stack>
      )}
      <ReasonModal
        action={asking}
        onClose={() => setAsking(undefined)}
        onConfirm={(reason) => {
          if (asking) move(asking, reason);
          setAsking(undefined);
        }}
      />
      {o && <VariationDialog {...ctx} order={o} opened={variation} onClose={() => setVariation(false)} onCreated={props.openQuote} />}
      </div>
    </PageFrame>
  );
}

function OrderHead({ o, fmt }: { o: WorkOrder; fmt: ReturnType<typeof useFormat> }) {
  const { t } = useTranslation();
  return (
    <Stack gap="sm">
      <Group gap="xl" wrap="wrap">
        <Figure label={t("yard.common.status")} value={<StateBadge state={o.status} label={t(`yard.orderStates.${o.status}`)} testId="order-status" />} />
        <Figure label={t("yard.order.vessel")} value={o.vessel_name ?? "—"} />
        <Figure label={t("yard.order.start")} value={fmt.date(o.planned_start_on)} />
        <Figure label={t("yard.order.delivery")} value={fmt.date(o.planned_delivery_on)} />
        <Figure label={t("yard.quote.billingMode")} value={t(`yard.billingModes.${o.billing_mode}`)} />
        <Figure label={t("yard.order.hours")} value={`${fmt.hours(o.hours_approved_milli)} / ${fmt.hours(o.hours_estimated_milli)}`} />
      </Group>
      <Group gap="xs" maw={420}>
        <Text size="sm">{t("yard.board.completion")}</Text>
        <Progress value={o.completion_bp / 100} style={{ flex: 1 }} aria-label={t("yard.board.completion")} />
        <Text size="sm">{fmt.percent(o.completion_bp)}</Text>
      </Group>
      {o.hold_reason && o.status === "on_hold" && (
        <Alert color="yellow" variant="light" title={t("yard.orderStates.on_hold")}>
          {o.hold_reason}
        </Alert>
      )}
    </Stack>
  );
}

function ReasonModal(props: { action: WorkOrderAction | undefined; onClose: () => void; onConfirm: (reason: string) => void }) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string>();
  const cancel = props.action === "cancel";
  return (
    <Modal opened={props.action !== undefined} onClose={props.onClose} title={props.action ? t(`yard.actions.${props.action}`) : ""} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          if (cancel && reason.trim() === "") return setError(t("yard.common.reasonRequired"));
          props.onConfirm(reason.trim());
          setReason("");
          setError(undefined);
        }}
      >
        <Stack>
          {cancel && <Text size="sm">{t("yard.order.cancelWarning")}</Text>}
          <TextInput label={t("yard.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} withAsterisk={cancel} error={error} maxLength={500} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color={cancel ? "red" : undefined}>
              {props.action ? t(`yard.actions.${props.action}`) : ""}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function VariationDialog(props: { api: Api; marinaId: string; order: WorkOrder; opened: boolean; onClose: () => void; onCreated: (id: string) => void }) {
  const { t } = useTranslation();
  const i18nText = useI18nText();
  const pkgs = useWorkPackages(props.api, props.marinaId);
  const [chosen, setChosen] = useState<string[]>([]);
  const [error, setError] = useState<string>();
  const action = useActionKey();
  const create = useCreateVariation(props.api, props.marinaId, action);
  return (
    <Modal opened={props.opened} onClose={props.onClose} title={t("yard.order.variationTitle")} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          if (chosen.length === 0) return setError(t("yard.quote.chooseWork"));
          create.mutate(
            {
              workOrderId: props.order.id,
              body: { customer_id: props.order.customer_id, vessel_id: props.order.vessel_id, selections: chosen.map((id) => ({ package_id: id })) },
            },
            { onSuccess: (q) => props.onCreated(q.id), onError: (err) => handleProblem(t, err) },
          );
        }}
      >
        <Stack>
          <Text size="sm">{t("yard.order.variationHint")}</Text>
          <MultiSelect
            label={t("yard.quote.packages")}
            data={(pkgs.data?.items ?? []).map((p) => ({ value: p.id, label: `${p.code} · ${i18nText(p.name)}` }))}
            value={chosen}
            onChange={setChosen}
            error={error}
            searchable
            comboboxProps={{ withinPortal: true }}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("yard.order.variationCreate")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
