// The dialogs of a contract's state changes. Each says what will happen, sends the version it
// showed, and on a refusal keeps the dialog open with the server's reason on it.
import { Alert, Button, FileInput, Group, Modal, Select, Stack, Text, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem, problemOf, problemTitle } from "@vorlo/shared/ui/problems";
import { useQueryClient } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { SCAN_TYPES } from "@vorlo/shared/api/upload";
import { useActivateWithScan, useContractAction, useContractSettings, usePlan, useRequestSignature, useUpdateContract, type Contract, type SignatureDriver } from "./api";
import { PartyPicker, type Party } from "./common";
import { today, useFormat } from "./common";
import { terminationAmount } from "./model";

/** A refusal shown on the action that met it, with the server's reason and the request id. */
export function Refusal({ error }: { error: unknown }) {
  const { t } = useTranslation();
  if (error === null || error === undefined) return null;
  const p = problemOf(error);
  return (
    <Alert color="red" variant="light" title={problemTitle(t, p)} role="alert" data-testid="refusal">
      {p.detail}
      {fitCodes(p).length > 0 && <Text size="sm">{fitCodes(p).map((c) => t(`contracts.fit.${c}`, { defaultValue: c })).join(", ")}</Text>}
      {(p.errors ?? []).map((e) => (
        <Text key={`${e.field}-${e.code}`} size="sm">
          {e.field}: {e.message ?? e.code}
        </Text>
      ))}
      {p.request_id && (
        <Text size="xs" c="gray.7">
          {t("common.requestId", { id: p.request_id })}
        </Text>
      )}
    </Alert>
  );
}

/** The blocking fit codes a "fit_blocked" refusal names ("loa_exceeds", …). */
function fitCodes(p: ReturnType<typeof problemOf>): string[] {
  const details = (p as { details?: { blocking?: { code?: string }[] } }).details;
  return (details?.blocking ?? []).map((b) => b.code ?? "").filter((c) => c !== "");
}

/** A fit refusal the office may override with a reason (the server says whether it may). */
export function fitOverridable(error: unknown): boolean {
  if (error === null || error === undefined) return false;
  const p = problemOf(error) as { type?: string; details?: { overridable?: boolean } };
  return p.type === "fit_blocked" && p.details?.overridable === true;
}

/** The reason for placing a boat that does not fit, asked for once the server has refused the fit. */
export function FitOverrideField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  return (
    <Stack gap={4} data-testid="fit-override">
      <Text size="sm">{t("contracts.fitOverride.body")}</Text>
      <Textarea label={t("contracts.fitOverride.reason")} value={value} onChange={(e) => onChange(e.currentTarget.value)} autosize minRows={2} />
    </Stack>
  );
}

/** The scan of a signed paper, asked for where the settings require it and offered otherwise. */
export function ScanField(props: { value: File | null; onChange: (f: File | null) => void; required: boolean; missing: boolean; label?: string }) {
  const { t } = useTranslation();
  const f = props.value;
  const badType = f !== null && !(SCAN_TYPES as readonly string[]).includes(f.type);
  return (
    <FileInput
      label={props.label ?? t("contracts.activate.scan")}
      description={props.required ? t("contracts.activate.scanRequired") : t("contracts.activate.scanOptional")}
      accept={SCAN_TYPES.join(",")}
      required={props.required}
      clearable
      clearButtonProps={{ "aria-label": t("contracts.activate.scanClear") }}
      value={f}
      onChange={props.onChange}
      error={badType ? t("contracts.activate.scanType") : props.missing ? t("contracts.activate.scanMissing") : undefined}
    />
  );
}

export const scanTypeOk = (f: File | null) => f === null || (SCAN_TYPES as readonly string[]).includes(f.type);

function useReload(marinaId: string) {
  const qc = useQueryClient();
  return () => void qc.invalidateQueries({ queryKey: ["contract", marinaId] });
}

export function ActionDialog(props: {
  title: string;
  onClose: () => void;
  children: ReactNode;
  confirm: string;
  onConfirm: () => void;
  busy: boolean;
  error: unknown;
  danger?: boolean;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={props.title} centered size="lg">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          props.onConfirm();
        }}
      >
        <Stack gap="sm">
          {props.children}
          <Refusal error={props.error} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" color={props.danger ? "red" : undefined} loading={props.busy} disabled={props.disabled}>
              {props.confirm}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function ActivateDialog({ api, marinaId, contract, onClose }: { api: Api; marinaId: string; contract: Contract; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const act = useContractAction(api, marinaId, key);
  const scanKeys = { request: useActionKey(), upload: useActionKey(), activate: useActionKey() };
  const withScan = useActivateWithScan(api, marinaId, scanKeys);
  const settings = useContractSettings(api, marinaId);
  const reload = useReload(marinaId);
  const needsScan = settings.data?.require_paper_scan === true;
  const [file, setFile] = useState<File | null>(null);
  const [missing, setMissing] = useState(false);
  const badType = !scanTypeOk(file);
  const handlers = {
    onSuccess: () => {
      notifications.show({ color: "green", message: t("contracts.activate.done", { code: contract.code }) });
      onClose();
    },
    onError: (err: unknown) => problemOf(err).status === 412 && handleProblem(t, err, { onReload: reload }),
  };
  return (
    <ActionDialog
      title={t("contracts.activate.title", { code: contract.code })}
      onClose={onClose}
      confirm={t("contracts.activate.confirm")}
      busy={act.isPending || withScan.isPending}
      error={file ? withScan.error : act.error}
      disabled={badType}
      onConfirm={() => {
        if (file) withScan.mutate({ contract, file }, handlers);
        else if (needsScan) setMissing(true);
        else act.mutate({ contract, op: "activate", body: {} }, handlers);
      }}
    >
      <Text size="sm">{t("contracts.activate.body")}</Text>
      <ScanField
        value={file}
        onChange={(f) => {
          setFile(f);
          setMissing(false);
        }}
        required={needsScan}
        missing={missing}
      />
    </ActionDialog>
  );
}

export function TerminateDialog({ api, marinaId, contract, onClose }: { api: Api; marinaId: string; contract: Contract; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const key = useActionKey();
  const act = useContractAction(api, marinaId, key);
  const plan = usePlan(api, marinaId, contract.id);
  const settings = useContractSettings(api, marinaId);
  const reload = useReload(marinaId);
  const first = today() < contract.starts_on ? contract.starts_on : today();
  const [effectiveOn, setEffectiveOn] = useState(first);
  const [reason, setReason] = useState("");
  const clause = { ...(settings.data?.default_policy.cancellation ?? {}), ...(contract.policy?.cancellation ?? {}) };
  const paid = (plan.data?.items ?? []).filter((i) => i.status === "paid").reduce((s, i) => s + i.amount_cents, 0);
  const outside = effectiveOn < contract.starts_on || effectiveOn >= contract.ends_on;
  const amount =
    plan.data && settings.data && !outside
      ? terminationAmount({
          totalCents: contract.total_cents,
          paidCents: paid,
          startsOn: contract.starts_on,
          endsOn: contract.ends_on,
          effectiveOn,
          penaltyBp: clause.penalty_bp,
          refund: clause.refund,
        })
      : undefined;
  return (
    <ActionDialog
      title={t("contracts.terminate.title", { code: contract.code })}
      onClose={onClose}
      confirm={t("contracts.terminate.confirm")}
      danger
      busy={act.isPending}
      error={act.error}
      onConfirm={() => {
        if (outside) return;
        act.mutate(
          { contract, op: "terminate", body: { effective_on: effectiveOn, reason: reason.trim() || undefined } },
          {
            onSuccess: (c) => {
              notifications.show({
                color: "green",
                message: t("contracts.terminate.done", { code: contract.code, amount: fmt.money((c as Contract).termination_amount_cents ?? 0) }),
              });
              onClose();
            },
            onError: (err) => problemOf(err).status === 412 && handleProblem(t, err, { onReload: reload }),
          },
        );
      }}
    >
      <Text size="sm">{t("contracts.terminate.body")}</Text>
      <TextInput
        type="date"
        label={t("contracts.terminate.effectiveOn")}
        required
        value={effectiveOn}
        onChange={(e) => setEffectiveOn(e.currentTarget.value)}
        error={outside ? t("contracts.terminate.outside") : undefined}
      />
      <Textarea label={t("contracts.common.reason")} value={reason} onChange={(e) => setReason(e.currentTarget.value)} autosize minRows={2} />
      <Stack gap={2} data-testid="termination-preview" aria-live="polite">
        <Text size="sm" fw={600}>
          {amount === undefined ? "…" : amount >= 0 ? t("contracts.terminate.charge", { amount: fmt.money(amount) }) : t("contracts.terminate.refund", { amount: fmt.money(-amount) })}
        </Text>
        <Text size="xs" c="gray.7">
          {t("contracts.terminate.clause", {
            penalty: clause.penalty_bp ? `${clause.penalty_bp / 100} %` : "0 %",
            refund: t(`contracts.terminate.refunds.${clause.refund ?? "none"}`),
            paid: fmt.money(paid),
          })}
        </Text>
      </Stack>
    </ActionDialog>
  );
}

export function ReasonDialog(props: { api: Api; marinaId: string; contract: Contract; op: "cancel" | "suspend" | "resume"; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const act = useContractAction(props.api, props.marinaId, key);
  const reload = useReload(props.marinaId);
  const [reason, setReason] = useState("");
  const [missing, setMissing] = useState(false);
  const needsReason = props.op === "suspend";
  return (
    <ActionDialog
      title={t(`contracts.${props.op}.title`, { code: props.contract.code })}
      onClose={props.onClose}
      confirm={t(`contracts.${props.op}.confirm`)}
      danger={props.op === "cancel"}
      busy={act.isPending}
      error={act.error}
      onConfirm={() => {
        if (needsReason && !reason.trim()) {
          setMissing(true);
          return;
        }
        act.mutate(
          { contract: props.contract, op: props.op, body: reason.trim() ? { reason: reason.trim() } : {} },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t(`contracts.${props.op}.done`, { code: props.contract.code }) });
              props.onClose();
            },
            onError: (err) => problemOf(err).status === 412 && handleProblem(t, err, { onReload: reload }),
          },
        );
      }}
    >
      <Text size="sm">{t(`contracts.${props.op}.body`)}</Text>
      {props.op !== "resume" && (
        <Textarea
          label={t("contracts.common.reason")}
          required={needsReason}
          value={reason}
          onChange={(e) => {
            setReason(e.currentTarget.value);
            setMissing(false);
          }}
          error={missing ? t("contracts.common.reasonMissing") : undefined}
          autosize
          minRows={2}
        />
      )}
    </ActionDialog>
  );
}

/** The contract's notes and the customer its bills go to, changed while it is open. */
export function EditDialog({ api, marinaId, contract, onClose }: { api: Api; marinaId: string; contract: Contract; onClose: () => void }) {
  const { t } = useTranslation();
  const update = useUpdateContract(api, marinaId);
  const reload = useReload(marinaId);
  const [notes, setNotes] = useState(contract.notes ?? "");
  const billing = contract.billing_customer;
  const [party, setParty] = useState<Party>(billing ? { customerId: billing.id, customerName: billing.display_name ?? undefined } : {});
  return (
    <ActionDialog
      title={t("contracts.edit.title", { code: contract.code })}
      onClose={onClose}
      confirm={t("contracts.edit.confirm")}
      busy={update.isPending}
      error={update.error}
      onConfirm={() =>
        update.mutate(
          { contract, patch: { notes, ...(party.customerId ? { billing_customer_id: party.customerId } : {}) } },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.edit.done", { code: contract.code }) });
              onClose();
            },
            onError: (err) => problemOf(err).status === 412 && handleProblem(t, err, { onReload: reload }),
          },
        )
      }
    >
      <Text size="sm" fw={500}>
        {t("contracts.common.billingCustomer")}
      </Text>
      <PartyPicker api={api} marinaId={marinaId} value={party} onChange={setParty} customerOnly />
      <Textarea label={t("contracts.contract.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} autosize minRows={2} />
    </ActionDialog>
  );
}

/** Sends the contract out for signing by the way the settings name (or the one chosen here). */
export function SignatureDialog({ api, marinaId, contract, onClose }: { api: Api; marinaId: string; contract: Contract; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const ask = useRequestSignature(api, marinaId, key);
  const settings = useContractSettings(api, marinaId);
  const reload = useReload(marinaId);
  const [driver, setDriver] = useState<SignatureDriver | undefined>();
  const chosen = driver ?? settings.data?.signature_driver ?? "paper";
  return (
    <ActionDialog
      title={t("contracts.sign.title", { code: contract.code })}
      onClose={onClose}
      confirm={t("contracts.sign.confirm")}
      busy={ask.isPending}
      error={ask.error}
      onConfirm={() =>
        ask.mutate(
          { contract, driver: chosen },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.sign.done", { code: contract.code }) });
              onClose();
            },
            onError: (err) => problemOf(err).status === 412 && handleProblem(t, err, { onReload: reload }),
          },
        )
      }
    >
      <Text size="sm">{t("contracts.sign.body")}</Text>
      <Select
        label={t("contracts.settings.driver")}
        data={(["paper", "otp", "provider"] as const).map((d) => ({ value: d, label: t(`contracts.settings.drivers.${d}`) }))}
        value={chosen}
        onChange={(v) => v && setDriver(v as SignatureDriver)}
        allowDeselect={false}
        comboboxProps={{ withinPortal: true }}
      />
    </ActionDialog>
  );
}
