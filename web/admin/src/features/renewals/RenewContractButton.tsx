// The renewal of one contract, for the contract's page: a button that asks for the new start,
// the answer's deadline and the price list (each optional), then prepares the proposal and, when
// asked, sends it to the customer.
import { Button, Checkbox, Group, Modal, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useContractVersion, useRenewContract, type Proposal, type RenewInput } from "./api";
import { renewalsPageTexts } from "./catalogue.pages";
import { PriceListSelect } from "./parts";

const FIELDS = ["starts_on", "deadline_on", "price_list_id", "send"] as const;

export function RenewContractButton(props: {
  api: Api;
  marinaId: string;
  contractId: string;
  /** Called with the proposal the renewal made. */
  onRenewed?: (p: Proposal) => void;
  size?: "xs" | "sm";
}) {
  const { t } = usePageTexts(renewalsPageTexts);
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size={props.size ?? "sm"} variant="default" onClick={() => setOpen(true)}>
        {t("renewals.renew.button")}
      </Button>
      {open && <RenewDialog {...props} onClose={() => setOpen(false)} />}
    </>
  );
}

function RenewDialog(props: { api: Api; marinaId: string; contractId: string; onRenewed?: (p: Proposal) => void; onClose: () => void }) {
  const { t } = usePageTexts(renewalsPageTexts);
  const fmt = useFormat();
  const action = useActionKey();
  const contract = useContractVersion(props.api, props.marinaId, props.contractId, true);
  const renew = useRenewContract(props.api, props.marinaId, action);
  const [startsOn, setStartsOn] = useState("");
  const [deadline, setDeadline] = useState("");
  const [priceList, setPriceList] = useState<string | undefined>();
  const [send, setSend] = useState(true);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const code = contract.data?.code ?? "…";

  const submit = () => {
    if (!contract.data) return;
    const input: RenewInput = {
      send,
      ...(startsOn ? { starts_on: startsOn } : {}),
      ...(deadline ? { deadline_on: deadline } : {}),
      ...(priceList ? { price_list_id: priceList } : {}),
    };
    renew.mutate(
      { contractId: props.contractId, version: contract.data.version, input },
      {
        onSuccess: (p) => {
          notifications.show({
            color: "green",
            message: t("renewals.renew.done", { state: t(`renewals.proposalStates.${p.status}`), total: fmt.money(p.new_total_cents) }),
          });
          props.onClose();
          props.onRenewed?.(p);
        },
        onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: setErrors, onReload: () => void contract.refetch() }),
      },
    );
  };

  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("renewals.renew.title", { code })} centered>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Text size="sm">{t("renewals.renew.text")}</Text>
        <TextInput type="date" label={t("renewals.renew.startsOn")} description={t("renewals.renew.startsHint")} value={startsOn} onChange={(e) => setStartsOn(e.currentTarget.value)} error={errors.starts_on} />
        <TextInput type="date" label={t("renewals.renew.deadline")} description={t("renewals.renew.deadlineHint")} value={deadline} onChange={(e) => setDeadline(e.currentTarget.value)} error={errors.deadline_on} />
        <PriceListSelect api={props.api} marinaId={props.marinaId} label={t("renewals.renew.priceList")} description={t("renewals.renew.priceListHint")} value={priceList} onChange={setPriceList} />
        <Checkbox label={t("renewals.renew.send")} checked={send} onChange={(e) => setSend(e.currentTarget.checked)} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("renewals.renew.cancel")}
          </Button>
          <Button type="submit" loading={renew.isPending || contract.isPending} disabled={contract.isError}>
            {t("renewals.renew.confirm")}
          </Button>
        </Group>
        {contract.isError && <ErrorState error={contract.error} onRetry={() => void contract.refetch()} />}
      </Stack>
    </Modal>
  );
}
