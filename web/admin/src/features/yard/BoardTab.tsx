// The yard board: one column per state of a work order, a card per order. A card is dragged to
// another column where the state machine allows the move; its menu does the same by keyboard.
import { Badge, Group, Menu, Paper, Progress, Stack, Text, TextInput, Modal, Button, UnstyledButton } from "@mantine/core";
import { IconAlertTriangle, IconDots } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useBoard, useTransition, type WorkOrderAction, type WorkOrderStatus } from "./api";
import { StateBadge, useFormat, FORM_CONTRAST, Scroll } from "./common";
import { actionBetween, movesFrom } from "./model";

type Card = Schemas["YardBoardCard"];

export function BoardTab({ api, marinaId, openOrder }: { api: Api; marinaId: string; openOrder: (id: string) => void }) {
  const { t } = useTranslation();
  const board = useBoard(api, marinaId);
  const transition = useTransition(api, marinaId);
  const [dragging, setDragging] = useState<Card>();
  const [asking, setAsking] = useState<{ card: Card; action: WorkOrderAction }>();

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
      <Text size="sm" c="gray.7" mb="xs">
        {t("yard.board.hint")}
      </Text>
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
