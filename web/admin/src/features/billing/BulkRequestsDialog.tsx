// Payment requests in one go: the overdue charges grouped by customer, picked one by one or a
// customer at a time; the server makes one request per customer and skips what it cannot ask for.
import { Alert, Button, Checkbox, Group, Modal, Paper, ScrollArea, Stack, Switch, Text } from "@mantine/core";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useBulkPaymentRequests, useOverdueCharges, type Charge } from "./api";
import { useFormat } from "./common";

/** The charges by customer, in the order the customers first appear. */
function byCustomer(charges: readonly Charge[]): { id: string; name: string; charges: Charge[] }[] {
  const out = new Map<string, { id: string; name: string; charges: Charge[] }>();
  for (const c of charges) {
    if (!c.customer) continue;
    const g = out.get(c.customer.id) ?? { id: c.customer.id, name: c.customer.display_name ?? c.customer.id, charges: [] };
    g.charges.push(c);
    out.set(c.customer.id, g);
  }
  return [...out.values()].sort((a, b) => a.name.localeCompare(b.name));
}

export function BulkRequestsDialog(props: { api: Api; marinaId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const charges = useOverdueCharges(props.api, props.marinaId, true);
  const bulk = useBulkPaymentRequests(props.api, props.marinaId, action);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [send, setSend] = useState(true);
  const [result, setResult] = useState<Schemas["PaymentRequestBulkResult"] | undefined>();
  const groups = byCustomer(charges.data ?? []);
  const toggle = (ids: readonly string[], on: boolean) =>
    setPicked((p) => {
      const n = new Set(p);
      for (const id of ids) if (on) n.add(id);
      else n.delete(id);
      return n;
    });
  const chosen = (charges.data ?? []).filter((c) => picked.has(c.id));
  const sum = chosen.reduce((s, c) => s + c.residual_cents, 0);
  const customers = new Set(chosen.map((c) => c.customer?.id)).size;

  return (
    <Modal opened onClose={props.onClose} title={t("billing.bulk.title")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      {result !== undefined ? (
        <Stack gap="sm">
          <Text size="sm" fw={600} role="status" data-testid="bulk-result">
            {t("billing.bulk.done", { created: result.created, skipped: result.skipped })}
          </Text>
          <Group justify="flex-end">
            <Button onClick={props.onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (chosen.length === 0) return;
            bulk.mutate({ charge_ids: chosen.map((c) => c.id), send }, { onSuccess: setResult, onError: (err) => handleProblem(t, err) });
          }}
        >
          <Stack gap="sm">
            <Text size="sm" c="gray.7">
              {t("billing.bulk.intro")}
            </Text>
            {charges.isPending ? (
              <LoadingRows rows={4} />
            ) : charges.isError ? (
              <Alert color="red" variant="light" role="alert">
                {t("billing.bulk.failed")}
              </Alert>
            ) : groups.length === 0 ? (
              <Text size="sm">{t("billing.bulk.none")}</Text>
            ) : (
              <>
                <Checkbox
                  label={t("billing.bulk.all", { count: (charges.data ?? []).length })}
                  checked={picked.size > 0 && picked.size === (charges.data ?? []).length}
                  indeterminate={picked.size > 0 && picked.size < (charges.data ?? []).length}
                  onChange={(e) => toggle((charges.data ?? []).map((c) => c.id), e.currentTarget.checked)}
                />
                <ScrollArea.Autosize mah={380} type="auto">
                  <Stack gap="xs" role="group" aria-label={t("billing.bulk.charges")}>
                    {groups.map((g) => {
                      const ids = g.charges.map((c) => c.id);
                      const n = ids.filter((id) => picked.has(id)).length;
                      return (
                        <Paper key={g.id} withBorder p="xs">
                          <Checkbox
                            fw={600}
                            label={`${g.name} · ${fmt.money(g.charges.reduce((s, c) => s + c.residual_cents, 0))}`}
                            aria-label={t("billing.bulk.customer", { name: g.name })}
                            checked={n === ids.length}
                            indeterminate={n > 0 && n < ids.length}
                            onChange={(e) => toggle(ids, e.currentTarget.checked)}
                          />
                          <Stack gap={2} pl="lg" mt={4}>
                            {g.charges.map((c) => (
                              <Checkbox
                                key={c.id}
                                size="xs"
                                checked={picked.has(c.id)}
                                onChange={(e) => toggle([c.id], e.currentTarget.checked)}
                                label={`${c.number} · ${t("billing.bulk.dueOn", { date: fmt.date(c.due_on) })} · ${fmt.money(c.residual_cents)}`}
                              />
                            ))}
                          </Stack>
                        </Paper>
                      );
                    })}
                  </Stack>
                </ScrollArea.Autosize>
              </>
            )}
            <Switch label={t("billing.requests.send")} checked={send} onChange={(e) => setSend(e.currentTarget.checked)} />
            <Group justify="space-between" wrap="wrap">
              <Text size="sm" data-testid="bulk-summary">
                {t("billing.bulk.summary", { count: chosen.length, customers, amount: fmt.money(sum) })}
              </Text>
              <Group gap="xs">
                <Button variant="default" onClick={props.onClose}>
                  {t("common.cancel")}
                </Button>
                <Button type="submit" loading={bulk.isPending} disabled={chosen.length === 0}>
                  {t("billing.bulk.submit")}
                </Button>
              </Group>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}
