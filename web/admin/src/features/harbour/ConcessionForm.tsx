// The concession record itself, changed by the harbour master: the deed, its authority and
// term, the yearly fee and the prescriptions, saved whole with the version shown. The surfaces
// granted travel back as they are.
import { Button, Group, Modal, Select, SimpleGrid, Stack, Textarea, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import { formatMoney, parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { Concession } from "./editApi";

const STATUSES = ["active", "expired", "revoked"] as const;
const FIELDS = ["deed_kind", "deed_number", "authority", "granted_on", "expires_on", "annual_fee_cents", "status", "prescriptions"];

export function useUpdateConcession(api: Api, marinaId: string) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (v: { version: number; body: Schemas["ConcessionInput"] }) =>
      call(
        api.PUT("/api/admin/v1/marinas/{marinaId}/concession", {
          params: { path: { marinaId }, header: { "If-Match": ifMatch(v.version) } },
          body: v.body,
        }),
      ),
    onSuccess: (c) => qc.setQueryData(["map", marinaId, "concession"], c),
  });
}

export function ConcessionForm(props: { api: Api; marinaId: string; concession: Concession; currency: string; onClose: () => void; onReload: () => void }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const c = props.concession;
  const update = useUpdateConcession(props.api, props.marinaId);
  const [f, setF] = useState({
    deed_kind: c.deed_kind,
    deed_number: c.deed_number,
    authority: c.authority,
    granted_on: c.granted_on ?? "",
    expires_on: c.expires_on ?? "",
    fee: formatMoney(c.annual_fee_cents, props.currency, lang).replace(/[^\d.,-]/g, ""),
    status: c.status as string,
    prescriptions: c.prescriptions,
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const set = (k: keyof typeof f) => (v: string) => setF((cur) => ({ ...cur, [k]: v }));
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const fee = parseMoney(f.fee, lang);
    if (fee === undefined || fee < 0) {
      setErrors({ annual_fee_cents: t("harbour.concession.feeInvalid") });
      return;
    }
    setErrors({});
    const body: Schemas["ConcessionInput"] = {
      deed_kind: f.deed_kind.trim(),
      deed_number: f.deed_number.trim(),
      authority: f.authority.trim(),
      ...(f.granted_on !== "" ? { granted_on: f.granted_on } : {}),
      ...(f.expires_on !== "" ? { expires_on: f.expires_on } : {}),
      annual_fee_cents: fee,
      status: f.status as Schemas["ConcessionInputStatus"],
      prescriptions: f.prescriptions,
      surfaces: c.surfaces,
    };
    update.mutate(
      { version: c.version, body },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("harbour.concession.saved") });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: setErrors, onReload: props.onReload }),
      },
    );
  };
  const text = (k: "deed_kind" | "deed_number" | "authority", label: string) => (
    <TextInput label={label} value={f[k]} onChange={(e) => set(k)(e.currentTarget.value)} error={errors[k]} />
  );
  return (
    <Modal opened onClose={props.onClose} title={t("harbour.concession.editTitle")} centered size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      <form onSubmit={submit}>
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="xs">
            {text("deed_kind", t("harbour.concession.deedKind"))}
            {text("deed_number", t("harbour.concession.deedNumber"))}
            {text("authority", t("harbour.concession.authority"))}
            <Select
              label={t("harbour.concession.statusLabel")}
              data={STATUSES.map((s) => ({ value: s, label: t(`harbour.concession.status.${s}`) }))}
              value={f.status}
              onChange={(v) => v !== null && set("status")(v)}
              allowDeselect={false}
              error={errors.status}
            />
            <TextInput type="date" label={t("harbour.concession.granted")} value={f.granted_on} onChange={(e) => set("granted_on")(e.currentTarget.value)} error={errors.granted_on} />
            <TextInput type="date" label={t("harbour.concession.expires")} value={f.expires_on} onChange={(e) => set("expires_on")(e.currentTarget.value)} error={errors.expires_on} />
            <TextInput label={t("harbour.concession.feeIn", { currency: props.currency })} value={f.fee} onChange={(e) => set("fee")(e.currentTarget.value)} error={errors.annual_fee_cents} inputMode="decimal" />
          </SimpleGrid>
          <Textarea label={t("harbour.concession.prescriptions")} value={f.prescriptions} onChange={(e) => set("prescriptions")(e.currentTarget.value)} autosize minRows={2} maxRows={8} error={errors.prescriptions} />
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={update.isPending}>
              {t("harbour.concession.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
