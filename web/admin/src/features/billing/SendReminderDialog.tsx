// A reminder for one charge sent now, outside the reminder runs: at the next level the policy
// gives, or at a level the office picks (a final notice picked by hand waits for approval).
// The server may skip the charge (nothing owed, no customer, no level left): the office is told.
import { Select, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useSendReminders, type Charge } from "./api";

const LEVELS = ["pre_due", "due", "courteous", "formal", "final_notice"] as const;

export function SendReminderDialog(props: { api: Api; marinaId: string; charge: Charge; onClose: () => void }) {
  const { t } = useTranslation();
  const action = useActionKey();
  const send = useSendReminders(props.api, props.marinaId, action);
  const [level, setLevel] = useState<string>("next");
  const [error, setError] = useState<string | undefined>();
  const submit = () =>
    send.mutate(
      { charge_ids: [props.charge.id], level: level === "next" ? undefined : level },
      {
        onSuccess: (r) => {
          if (r.queued > 0) notifications.show({ color: "green", message: t("billing.remind.queued") });
          else notifications.show({ color: "yellow", message: t("billing.remind.skipped") });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["level"], setFieldErrors: (e) => setError(e.level) }),
      },
    );
  return (
    <ConfirmDialog
      title={t("billing.remind.title", { number: props.charge.number })}
      text={t("billing.remind.text", { name: props.charge.customer?.display_name ?? "" })}
      confirm={t("billing.remind.submit")}
      busy={send.isPending}
      onClose={props.onClose}
      onConfirm={submit}
    >
      <Select
        label={t("billing.remind.level")}
        data={[{ value: "next", label: t("billing.remind.next") }, ...LEVELS.map((l) => ({ value: l, label: t(`billing.levels.${l}`) }))]}
        value={level}
        onChange={(v) => v && setLevel(v)}
        allowDeselect={false}
        error={error}
        comboboxProps={{ withinPortal: true }}
      />
      <Text size="xs" c="gray.7">
        {t("billing.remind.hint")}
      </Text>
    </ConfirmDialog>
  );
}
