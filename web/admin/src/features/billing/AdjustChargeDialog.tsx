// Corrects a charge that can no longer be edited (exported, paid, or from a contract): either a
// linked charge of the difference, whose lines may lower the amount, or a full reversal with a
// replacement of new lines. The corrected charge itself stays as it was; the new charges are the
// server's and open from its answer.
import { Button, Group, Modal, SegmentedControl, Stack, Text, Textarea } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useActiveItems, useAdjustCharge, type Charge } from "./api";
import { ChargeLinesEditor, LINE_FIELDS, blankLine, draftOfLine, lineErrorOf, linesOfDrafts, type LineDraft } from "./ChargeLines";
import { useLocale } from "./common";

type Mode = "delta" | "replace";
const OPTIONS = { signed: true, noDiscount: true } as const;

export function AdjustChargeDialog(props: { api: Api; marinaId: string; slug: string; charge: Charge; onClose: () => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const navigate = useNavigate();
  const action = useActionKey();
  const adjust = useAdjustCharge(props.api, props.marinaId, action);
  const items = useActiveItems(props.api, props.marinaId);
  const c = props.charge;
  const [mode, setMode] = useState<Mode>("delta");
  const [reason, setReason] = useState("");
  const [lines, setLines] = useState<LineDraft[]>([blankLine(1)]);
  const [errors, setErrors] = useState<Record<string, string>>({});

  const switchMode = (m: Mode) => {
    setMode(m);
    setErrors({});
    // A replacement starts from the charge's own lines at their net price; a difference from nothing.
    setLines(m === "replace" && (c.lines ?? []).length > 0 ? (c.lines ?? []).map((l, i) => ({ ...draftOfLine(l, i + 1, locale), discount: "" })) : [blankLine(1)]);
  };

  const submit = () => {
    const errs: Record<string, string> = {};
    if (reason.trim() === "") errs.reason = t("billing.adjust.reasonRequired");
    const r = linesOfDrafts(lines, locale, t, OPTIONS);
    Object.assign(errs, r.errors);
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    adjust.mutate(
      { charge: c, body: { mode, reason: reason.trim(), lines: r.body.map(({ discount_cents: _, ...l }) => l) } },
      {
        onSuccess: (res) => {
          notifications.show({ color: "green", message: t("billing.adjust.done") });
          props.onClose();
          const made = res.adjustments.at(-1);
          if (made)
            void navigate({ to: "/$marina/billing/charges/$chargeId", params: { marina: props.slug, chargeId: made.id } });
        },
        onError: (err) =>
          handleProblem(t, err, {
            fields: ["reason", "mode", ...LINE_FIELDS],
            setFieldErrors: (e) => setErrors({ ...e, lines: lineErrorOf(e) }),
            onReload: props.onClose,
          }),
      },
    );
  };

  return (
    <Modal opened onClose={props.onClose} title={t("billing.adjust.title", { number: c.number })} size={1040} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm">{t("billing.adjust.explain")}</Text>
          <Stack gap={4}>
            <Text size="sm" fw={500} id="adjust-mode">
              {t("billing.adjust.mode")}
            </Text>
            <SegmentedControl
              aria-labelledby="adjust-mode"
              value={mode}
              onChange={(v) => switchMode(v as Mode)}
              data={(["delta", "replace"] as const).map((m) => ({ value: m, label: t(`billing.adjust.modes.${m}`) }))}
              style={{ alignSelf: "flex-start" }}
            />
            <Text size="xs" c="gray.7">
              {t(`billing.adjust.modeHints.${mode}`)}
            </Text>
          </Stack>
          <ChargeLinesEditor lines={lines} onChange={setLines} items={items.data?.items ?? []} errors={errors} options={OPTIONS} />
          <Textarea label={t("billing.adjust.reason")} withAsterisk autosize minRows={2} value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={adjust.isPending}>
              {t("billing.adjust.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
