// The yard board: one column per state of a work order, a card per order. A card is dragged to
// another column where the state machine allows the move; its menu does the same by keyboard. A work
// order the customer asked for without a quote is opened by hand from here.
import { Badge, Group, Menu, Paper, Progress, Stack, Text, TextInput, Textarea, Modal, Button, UnstyledButton } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconAlertTriangle, IconDots, IconPlus } from "@tabler/icons-react";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useBoard, useCreateWorkOrder, useTransition, type WorkOrderAction, type WorkOrderStatus } from "./api";
import { CustomerField, StateBadge, useFormat, VesselField, FORM_CONTRAST, Scroll } from "./common";
import { actionBetween, movesFrom } from "./model";

type Card = Schemas["YardBoardCard"];

export function BoardTab({ api, marinaId, openOrder }: { api: Api; marinaId: string; openOrder: (id: string) => void }) {
  const { t } = useTranslation();
  const board = useBoard(api, marinaId);
  const transition = useTransition(api, marinaId);
  const [dragging, setDragging] = useState<Card>();
  const [asking, setAsking] = useState<{ card: Card; action: WorkOrderAction }>();
  const [creating, setCreating] = useState(false);

  const move = (card: Card, action: WorkOrderAction, reason?: string) => {
    // The board's card carries no version: the order is read for it, so a stale board is refused.
    void api
      .GET("/api/admin/v1/marinas/{marinaId}/yard/work-orders/{workOrderId}", { params: { path: { marinaId, workOrderId: card.work_order_id } } })
      .then((r) => {
        if (!r.data) throw new Error("order not found");
        return transition.mutateAsync({ id: card.work_order_id, version: r.data.version, action, reason });
      })
      .catch((err: unknown) => handleProblem(t, err, { onReload: () => void board.refetch() }));
  };
  const request = (card: Card, action: WorkOrderAction) => {
    if (action === "hold" || action === "cancel") setAsking({ card, action });
    else move(card, action);
  };

  if (board.isPending) return <LoadingRows rows={8} height={60} />;
  if (board.isError) return <ErrorState error={board.error} onRetry={() => void board.refetch()} />;

  return (
    <>
      <Group justify="space-between" align="flex-start" mb="xs" gap="xs">
        <Text size="sm" c="gray.7">
          {t("yard.board.hint")}
        </Text>
        <Button leftSection={<IconPlus size={16} />} onClick={() => setCreating(true)}>
          {t("yard.newOrder.open")}
        </Button>
      </Group>
      {creating && <NewOrderDialog api={api} marinaId={marinaId} onClose={() => setCreating(false)} onMade={openOrder} />}
      <Scroll label={t("yard.board.label")}>
        <Group align="flex-start" wrap="nowrap" gap="sm" pb="sm">
          {board.data.columns.map((col) => {
            const allowed = dragging !== undefined && actionBetween(dragging.status, col.status) !== undefined;
            return (
              <Paper
                key={col.status}
                withBorder
                p="xs"
                w={250}
                miw={250}
                role="region"
                aria-label={t(`yard.orderStates.${col.status}`)}
                data-column={col.status}
                bg={allowed ? "blue.0" : "gray.0"}
                style={{ outline: allowed ? "2px dashed var(--mantine-color-blue-6)" : undefined, minHeight: 200 }}
                onDragOver={(e) => {
                  if (allowed) e.preventDefault();
                }}
                onDrop={(e) => {
                  e.preventDefault();
                  const action = dragging && actionBetween(dragging.status, col.status);
                  if (dragging && action) request(dragging, action);
                  setDragging(undefined);
                }}
              >
                <Group justify="space-between" mb="xs">
                  <Text fw={700} size="sm">
                    {t(`yard.orderStates.${col.status}`)}
                  </Text>
                  <Badge variant="light" color="gray">
                    {col.cards.length}
                  </Badge>
                </Group>
                <Stack gap="xs">
                  {col.cards.map((c) => (
                    <BoardCard
                      key={c.work_order_id}
                      card={c}
                      onOpen={() => openOrder(c.work_order_id)}
                      onMove={(a) => request(c, a)}
                      onDragStart={() => setDragging(c)}
                      onDragEnd={() => setDragging(undefined)}
                    />
                  ))}
                </Stack>
              </Paper>
            );
          })}
        </Group>
      </Scroll>
      <ReasonDialog
        asking={asking}
        onClose={() => setAsking(undefined)}
        onConfirm={(reason) => {
          if (asking) move(asking.card, asking.action, reason);
          setAsking(undefined);
        }}
      />
    </>
  );
}

function BoardCard(props: { card: Card; onOpen: () => void; onMove: (a: WorkOrderAction) => void; onDragStart: () => void; onDragEnd: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const c = props.card;
  const moves = movesFrom(c.status);
  return (
    <Paper
      withBorder
      p="xs"
      draggable={moves.length > 0}
      onDragStart={(e) => {
        e.dataTransfer.setData("text/plain", c.work_order_id);
        e.dataTransfer.effectAllowed = "move";
        props.onDragStart();
      }}
      onDragEnd={props.onDragEnd}
      data-testid={`card-${c.number}`}
      style={{ cursor: moves.length > 0 ? "grab" : undefined, borderLeft: c.at_risk ? "4px solid var(--mantine-color-red-7)" : undefined }}
    >
      <Group justify="space-between" wrap="nowrap" gap={4}>
        <UnstyledButton onClick={props.onOpen} aria-label={t("yard.board.open", { number: c.number, vessel: c.vessel_name ?? "" })}>
          <Text fw={700} size="sm">
            {c.number}
          </Text>
          <Text size="sm">{c.vessel_name ?? "—"}</Text>
        </UnstyledButton>
        {moves.length > 0 && (
          <Menu position="bottom-end" withinPortal>
            <Menu.Target>
              <UnstyledButton aria-label={t("yard.board.moveMenu", { number: c.number })} p={4}>
                <IconDots size={16} />
              </UnstyledButton>
            </Menu.Target>
            <Menu.Dropdown>
              {moves.map((m) => (
                <Menu.Item key={m.action} onClick={() => props.onMove(m.action)}>
                  {t(`yard.actions.${m.action}`)}
                </Menu.Item>
              ))}
            </Menu.Dropdown>
          </Menu>
        )}
      </Group>
      <Group gap={6} mt={4} wrap="wrap">
        {c.at_risk && (
          <Group gap={2} wrap="nowrap">
            <IconAlertTriangle size={14} color="var(--mantine-color-red-8)" aria-hidden />
            <StateBadge state="rejected" label={t("yard.board.atRisk")} />
          </Group>
        )}
        {c.delay_days !== undefined && c.delay_days > 0 && (
          <StateBadge state="running" label={t("yard.board.late", { count: c.delay_days })} />
        )}
      </Group>
      <Text size="xs" c="gray.7" mt={4}>
        {t("yard.board.delivery")}: {fmt.date(c.planned_delivery_on)}
      </Text>
      <Progress value={c.completion_bp / 100} mt={6} size="sm" aria-label={t("yard.board.completion")} />
      <Text size="xs" c="gray.7" mt={2}>
        {fmt.percent(c.completion_bp)} · {fmt.hours(c.hours_approved_milli)} / {fmt.hours(c.hours_estimated_milli)}
      </Text>
    </Paper>
  );
}

function ReasonDialog(props: { asking: { card: Card; action: WorkOrderAction } | undefined; onClose: () => void; onConfirm: (reason: string) => void }) {
  const { t } = useTranslation();
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string>();
  const a = props.asking;
  const required = a?.action === "cancel";
  return (
    <Modal opened={a !== undefined} onClose={props.onClose} title={a ? t(`yard.actions.${a.action}`) + ` · ${a.card.number}` : ""} centered>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          if (required && reason.trim() === "") {
            setError(t("yard.common.reasonRequired"));
            return;
          }
          props.onConfirm(reason.trim());
          setReason("");
          setError(undefined);
        }}
      >
        <Stack>
          {a?.action === "cancel" && <Text size="sm">{t("yard.order.cancelWarning")}</Text>}
          <TextInput label={t("yard.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} withAsterisk={required} error={error} maxLength={500} data-autofocus />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color={a?.action === "cancel" ? "red" : undefined}>
              {a ? t(`yard.actions.${a.action}`) : ""}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export type { WorkOrderStatus };

/** A work order opened by hand for a customer's boat, without a quote: its tasks are added on its page. */
function NewOrderDialog({ api, marinaId, onClose, onMade }: { api: Api; marinaId: string; onClose: () => void; onMade: (id: string) => void }) {
  const { t } = useTranslation();
  const [customer, setCustomer] = useState<string>();
  const [vessel, setVessel] = useState<string>();
  const [start, setStart] = useState("");
  const [delivery, setDelivery] = useState("");
  const [position, setPosition] = useState("");
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const action = useActionKey();
  const create = useCreateWorkOrder(api, marinaId, action);
  const fields = ["customer_id", "vessel_id", "planned_start_on", "planned_delivery_on", "position_note", "notes"];
  return (
    <Modal opened onClose={onClose} title={t("yard.newOrder.title")} centered size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (customer === undefined) errs.customer_id = t("yard.common.required");
          if (vessel === undefined) errs.vessel_id = t("yard.common.required");
          if (start !== "" && delivery !== "" && delivery < start) errs.planned_delivery_on = t("yard.newOrder.deliveryBeforeStart");
          setErrors(errs);
          if (customer === undefined || vessel === undefined || Object.keys(errs).length > 0) return;
          create.mutate(
            {
              customer_id: customer,
              vessel_id: vessel,
              planned_start_on: start || undefined,
              planned_delivery_on: delivery || undefined,
              position_note: position.trim() || undefined,
              notes: notes.trim() || undefined,
            },
            {
              onSuccess: (o) => {
                notifications.show({ color: "green", message: t("yard.newOrder.made", { number: o.number }) });
                onClose();
                onMade(o.id);
              },
              onError: (err) => handleProblem(t, err, { fields, setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <CustomerField
            api={api}
            marinaId={marinaId}
            value={customer}
            onChange={(id) => {
              setCustomer(id);
              setVessel(undefined);
            }}
            error={errors.customer_id}
          />
          <VesselField api={api} marinaId={marinaId} customerId={customer} value={vessel} onChange={setVessel} error={errors.vessel_id} />
          <Group grow wrap="wrap" align="flex-start">
            <TextInput type="date" label={t("yard.newOrder.start")} value={start} onChange={(e) => setStart(e.currentTarget.value)} error={errors.planned_start_on} />
            <TextInput
              type="date"
              label={t("yard.newOrder.delivery")}
              value={delivery}
              onChange={(e) => {
                setDelivery(e.currentTarget.value);
                setErrors((x) => ({ ...x, planned_delivery_on: "" }));
              }}
              error={errors.planned_delivery_on}
            />
          </Group>
          <TextInput label={t("yard.newOrder.position")} value={position} onChange={(e) => setPosition(e.currentTarget.value)} error={errors.position_note} maxLength={200} />
          <Textarea label={t("yard.newOrder.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} error={errors.notes} autosize minRows={2} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("yard.newOrder.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
