// The desk's actions on one transit: confirm, change the stay, no-show, cancel, departure and the
// transit's QR. What a state does not allow is not offered; what the server refuses stays on the dialog.
import { Button, Checkbox, Group, Image, Menu, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useTransitAction, type TransitRef } from "./api";
import { ActionDialog } from "./ContractDialogs";
import { PartyPicker, useFormat, type Party } from "./common";
import { PayLinkDialog } from "./TransitPayLink";

const PAY_METHODS = ["cash", "card_pos", "bank_transfer", "cheque", "other"] as const;
type Dialog = "confirm" | "stay" | "cancel" | "no-show" | "arrive" | "depart" | "qr" | "pay-link" | undefined;

export function transitSteps(status: TransitRef["status"]) {
  const before = status === "held" || status === "pending_payment" || status === "awaiting_approval";
  return {
    confirm: before,
    // The pay link moves a held transit to pending payment; a second link is not offered.
    payLink: status === "held",
    stay: before || status === "confirmed" || status === "arrived",
    noShow: status === "confirmed",
    arrive: status === "confirmed",
    cancel: before || status === "confirmed",
    depart: status === "arrived",
  };
}

export function TransitActions({ api, marinaId, transit, compact }: { api: Api; marinaId: string; transit: TransitRef; compact?: boolean }) {
  const { t } = useTranslation();
  const [dialog, setDialog] = useState<Dialog>();
  const steps = transitSteps(transit.status);
  const size = compact ? "compact-sm" : "sm";
  return (
    <>
      <Group gap="xs" wrap="wrap">
        {steps.confirm && (
          <Button size={size} onClick={() => setDialog("confirm")}>
            {t("contracts.transit.confirm")}
          </Button>
        )}
        {steps.arrive && (
          <Button size={size} onClick={() => setDialog("arrive")}>
            {t("contracts.transit.arrive")}
          </Button>
        )}
        {steps.depart && (
          <Button size={size} onClick={() => setDialog("depart")}>
            {t("contracts.transit.depart")}
          </Button>
        )}
        {steps.stay && (
          <Button size={size} variant="default" onClick={() => setDialog("stay")}>
            {t("contracts.transit.stay")}
          </Button>
        )}
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <Button size={size} variant="default" aria-label={t("contracts.transit.more", { code: transit.code })}>
              ⋯
            </Button>
          </Menu.Target>
          <Menu.Dropdown>
            {steps.payLink && <Menu.Item onClick={() => setDialog("pay-link")}>{t("contracts.payLink.menu")}</Menu.Item>}
            <Menu.Item onClick={() => setDialog("qr")}>{t("contracts.transit.qr")}</Menu.Item>
            {steps.noShow && <Menu.Item onClick={() => setDialog("no-show")}>{t("contracts.transit.noShow")}</Menu.Item>}
            {steps.cancel && (
              <Menu.Item color="red" onClick={() => setDialog("cancel")}>
                {t("contracts.transit.cancel")}
              </Menu.Item>
            )}
          </Menu.Dropdown>
        </Menu>
      </Group>
      {dialog === "qr" && (
        <Modal opened onClose={() => setDialog(undefined)} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.transit.qrTitle", { code: transit.code })} centered>
          <Stack align="center">
            <Image src={`/api/admin/v1/marinas/${marinaId}/transits/${transit.id}/qr`} alt={t("contracts.transit.qrAlt", { code: transit.code })} w={220} h={220} />
            <Text size="sm" c="gray.7">
              {t("contracts.transit.qrHint")}
            </Text>
          </Stack>
        </Modal>
      )}
      {dialog === "pay-link" && <PayLinkDialog api={api} marinaId={marinaId} transit={transit} onClose={() => setDialog(undefined)} />}
      {dialog !== undefined && dialog !== "qr" && dialog !== "pay-link" && <TransitDialog api={api} marinaId={marinaId} transit={transit} op={dialog} onClose={() => setDialog(undefined)} />}
    </>
  );
}

function TransitDialog(props: { api: Api; marinaId: string; transit: TransitRef; op: Exclude<Dialog, "qr" | "pay-link" | undefined>; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const act = useTransitAction(props.api, props.marinaId, key);
  const tr = props.transit;
  const [arrival, setArrival] = useState(tr.starts_on);
  const [departure, setDeparture] = useState(tr.ends_on);
  const [payAtDeparture, setPayAtDeparture] = useState(true);
  const [method, setMethod] = useState<(typeof PAY_METHODS)[number]>("cash");
  const [amount, setAmount] = useState("");
  const [reference, setReference] = useState("");
  const [reason, setReason] = useState("");
  const [effect, setEffect] = useState<Schemas["PriceEffect"] | undefined>();
  const [party, setParty] = useState<Party>({});
  const needsCustomer = props.op === "confirm" && tr.customer === undefined;
  const badDates = departure <= arrival;

  const run = () => {
    const done = (message: string) => {
      notifications.show({ color: "green", message });
      props.onClose();
    };
    switch (props.op) {
      case "confirm": {
        const cents = parseMoney(amount, fmt.locale);
        const body: Schemas["ManualConfirmation"] = payAtDeparture
          ? { pay_at_departure: true, reference: reference.trim() || undefined }
          : { payment: { method, amount_cents: cents }, reference: reference.trim() || undefined };
        if (needsCustomer && party.customerId === undefined) return;
        act.mutate(
          { transit: tr, op: "confirm", body, customerId: needsCustomer ? party.customerId : undefined },
          { onSuccess: () => done(t("contracts.transit.confirmed", { code: tr.code })) },
        );
        return;
      }
      case "stay":
        if (badDates) return;
        act.mutate(
          { transit: tr, op: "stay", body: { arrival: arrival !== tr.starts_on ? arrival : undefined, departure: departure !== tr.ends_on ? departure : undefined } },
          {
            onSuccess: (r) => {
              if (r.effect) setEffect(r.effect);
              else done(t("contracts.transit.stayChanged", { code: tr.code }));
            },
          },
        );
        return;
      case "cancel":
        act.mutate({ transit: tr, op: "cancel", reason: reason.trim() }, { onSuccess: () => done(t("contracts.transit.cancelled", { code: tr.code })) });
        return;
      case "no-show":
        act.mutate({ transit: tr, op: "no-show" }, { onSuccess: () => done(t("contracts.transit.noShowDone", { code: tr.code })) });
        return;
      case "arrive":
        act.mutate({ transit: tr, op: "arrive" }, { onSuccess: () => done(t("contracts.transit.arrived", { code: tr.code, name: tr.vessel.name })) });
        return;
      case "depart":
        act.mutate({ transit: tr, op: "depart" }, { onSuccess: () => done(t("contracts.transit.departed", { code: tr.code, name: tr.vessel.name })) });
        return;
    }
  };

  if (effect) {
    return (
      <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("contracts.transit.stayChanged", { code: tr.code })} centered>
        <Stack gap="sm" data-testid="stay-effect">
          <Text size="sm">
            {t("contracts.transit.effect", { before: fmt.money(effect.old_total_cents), after: fmt.money(effect.new_total_cents), delta: fmt.money(effect.delta_cents) })}
          </Text>
          <Group justify="flex-end">
            <Button onClick={props.onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      </Modal>
    );
  }

  const danger = props.op === "cancel" || props.op === "no-show";
  return (
    <ActionDialog
      title={t(`contracts.transit.titles.${props.op}`, { code: tr.code, name: tr.vessel.name })}
      onClose={props.onClose}
      confirm={t(`contracts.transit.confirms.${props.op}`)}
      danger={danger}
      disabled={(props.op === "stay" && badDates) || (needsCustomer && party.customerId === undefined)}
      busy={act.isPending}
      error={act.error}
      onConfirm={run}
    >
      <Text size="sm">{t(`contracts.transit.bodies.${props.op}`, { total: fmt.money(tr.total_cents) })}</Text>
      {props.op === "confirm" && (
        <>
          {needsCustomer && (
            <>
              <Text size="sm" c="gray.7">
                {t("contracts.transit.customerNeeded")}
              </Text>
              <PartyPicker api={props.api} marinaId={props.marinaId} value={party} onChange={setParty} customerOnly />
            </>
          )}
          <Checkbox label={t("contracts.transit.payAtDeparture")} checked={payAtDeparture} onChange={(e) => setPayAtDeparture(e.currentTarget.checked)} />
          {!payAtDeparture && (
            <Group grow align="flex-start">
              <Select
                label={t("contracts.plan.method")}
                data={PAY_METHODS.map((m) => ({ value: m, label: t(`contracts.methods.${m}`) }))}
                value={method}
                onChange={(v) => v && setMethod(v as (typeof PAY_METHODS)[number])}
                allowDeselect={false}
                comboboxProps={{ withinPortal: true }}
              />
              <TextInput label={t("contracts.common.amount")} placeholder={fmt.money(tr.total_cents)} value={amount} onChange={(e) => setAmount(e.currentTarget.value)} inputMode="decimal" />
            </Group>
          )}
          <TextInput label={t("contracts.plan.reference")} value={reference} onChange={(e) => setReference(e.currentTarget.value)} />
        </>
      )}
      {props.op === "stay" && (
        <Group grow align="flex-start">
          <TextInput type="date" label={t("contracts.transit.arrival")} required value={arrival} onChange={(e) => setArrival(e.currentTarget.value)} />
          <TextInput
            type="date"
            label={t("contracts.transit.departure")}
            required
            value={departure}
            onChange={(e) => setDeparture(e.currentTarget.value)}
            error={badDates ? t("contracts.transit.departureBeforeArrival") : undefined}
          />
        </Group>
      )}
      {props.op === "cancel" && <TextInput label={t("contracts.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} />}
    </ActionDialog>
  );
}
