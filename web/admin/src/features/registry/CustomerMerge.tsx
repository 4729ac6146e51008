// Folding a duplicate into a customer, with both records side by side before anything moves, and
// anonymising a customer once the user has typed the name the record shows.
import { Alert, Badge, Button, Card, Group, List, Modal, SimpleGrid, Stack, Switch, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconArrowsExchange } from "@tabler/icons-react";
import { useState } from "react";
import { CustomerPicker } from "@vorlo/shared/ui/CustomerPicker";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import type { Customer, Scope } from "./api";
import { useAnonymizeCustomer, useCustomer, useMergeCustomers } from "./officeApi";
import { registryPageTexts } from "./catalogue.pages";

function Side({ c, survives }: { c: Customer; survives: boolean }) {
  const { t } = usePageTexts(registryPageTexts);
  const rows: [string, string | null | undefined][] = [
    [t("registry.form.fiscal_code"), c.fiscal_code],
    [t("registry.form.vat_number"), c.vat_number],
    [t("registry.form.email"), c.emails.map((e) => e.value).join(", ")],
    [t("registry.form.phone"), c.phones.map((p) => p.value).join(", ")],
    [t("registry.form.city"), c.billing_address.city],
    [t("registry.form.category"), c.category ? t(`registry.categories.${c.category}`) : ""],
  ];
  return (
    <Card withBorder padding="sm" radius="md" aria-label={survives ? t("registry.merge.survivor") : t("registry.merge.source")} role="region">
      <Group justify="space-between" gap="xs" mb={6} wrap="nowrap">
        <Text fw={700} size="sm" truncate>
          {c.display_name}
        </Text>
        <Badge color={survives ? "teal.9" : "gray.7"} variant="filled" size="sm" style={{ flexShrink: 0 }}>
          {survives ? t("registry.merge.stays") : t("registry.merge.goes")}
        </Badge>
      </Group>
      <Stack gap={4}>
        {rows.map(([label, value]) => (
          <div key={label}>
            <Text size="xs" c="gray.7">
              {label}
            </Text>
            <Text size="sm" style={{ overflowWrap: "anywhere" }} td={!survives && value ? "line-through" : undefined}>
              {value || "—"}
            </Text>
          </div>
        ))}
      </Stack>
    </Card>
  );
}

/** Merges another customer into this one (or this one into the other, when swapped). */
export function MergeDialog(props: {
  scope: Scope;
  customer: Customer;
  suggestions: readonly { id: string; display_name: string }[];
  onClose: () => void;
  onMerged: (survivorId: string) => void;
}) {
  const { t } = usePageTexts(registryPageTexts);
  const { scope, customer } = props;
  const [otherId, setOtherId] = useState<string | undefined>(props.suggestions[0]?.id);
  const [swap, setSwap] = useState(false);
  const other = useCustomer(scope, otherId);
  const merge = useMergeCustomers(scope);
  const o = other.data;
  const target = swap && o ? o : customer;
  const source = swap ? customer : o;
  const blocked = o !== undefined && (o.merged_into_id !== null || o.anonymized_at !== null || o.id === customer.id);
  const run = () => {
    if (source === undefined || blocked) return;
    merge.mutate(
      { targetId: target.id, version: target.version, sourceIds: [source.id] },
      {
        onSuccess: (kept) => {
          notifications.show({ color: "teal", message: t("registry.merge.done", { name: kept.display_name }) });
          props.onMerged(kept.id);
        },
        onError: (err) => handleProblem(t, err, { onReload: () => void other.refetch() }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("registry.merge.title")} size="xl" centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack
        gap="md"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          run();
        }}
      >
        <Text size="sm">{t("registry.merge.intro")}</Text>
        {props.suggestions.length > 0 && (
          <Group gap="xs">
            <Text size="sm" fw={600}>
              {t("registry.merge.suggested")}
            </Text>
            {props.suggestions.map((d) => (
              <Button key={d.id} size="compact-sm" variant={d.id === otherId ? "filled" : "default"} onClick={() => setOtherId(d.id)}>
                {d.display_name}
              </Button>
            ))}
          </Group>
        )}
        <CustomerPicker
          api={scope.api}
          marinaId={scope.marinaId}
          label={t("registry.merge.other")}
          value={otherId}
          valueName={props.suggestions.find((d) => d.id === otherId)?.display_name}
          onChange={(id) => setOtherId(id)}
          required
        />
        {otherId !== undefined && other.isPending && <LoadingRows rows={3} />}
        {o !== undefined && blocked && (
          <Alert color="red" variant="light">
            {o.id === customer.id ? t("registry.merge.same") : t("registry.merge.final")}
          </Alert>
        )}
        {o !== undefined && !blocked && source !== undefined && (
          <>
            <Switch
              label={t("registry.merge.swap", { name: o.display_name })}
              checked={swap}
              onChange={(e) => setSwap(e.currentTarget.checked)}
              thumbIcon={<IconArrowsExchange size={10} aria-hidden />}
            />
            <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
              <Side c={target} survives />
              <Side c={source} survives={false} />
            </SimpleGrid>
            <Stack gap={4}>
              <Text size="sm" fw={600}>
                {t("registry.merge.whatHappens")}
              </Text>
              <List size="sm" spacing={2}>
                <List.Item>{t("registry.merge.moves", { from: source.display_name, to: target.display_name })}</List.Item>
                <List.Item>{t("registry.merge.keeps", { name: target.display_name })}</List.Item>
                <List.Item>{t("registry.merge.tombstone", { name: source.display_name })}</List.Item>
              </List>
            </Stack>
          </>
        )}
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" color="red.8" loading={merge.isPending} disabled={source === undefined || blocked}>
            {t("registry.merge.confirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

/** Blanks a customer's personal data for good, once the user has typed the name shown. */
export function AnonymizeDialog(props: { scope: Scope; customer: Customer; onClose: () => void }) {
  const { t } = usePageTexts(registryPageTexts);
  const [typed, setTyped] = useState("");
  const anonymize = useAnonymizeCustomer(props.scope, props.customer.id);
  const name = props.customer.display_name;
  const matches = typed.trim().toLocaleLowerCase() === name.trim().toLocaleLowerCase();
  const run = () => {
    if (!matches) return;
    anonymize.mutate(undefined, {
      onSuccess: () => {
        notifications.show({ color: "teal", message: t("registry.anonymize.done") });
        props.onClose();
      },
      onError: (err) => handleProblem(t, err),
    });
  };
  return (
    <Modal opened onClose={props.onClose} title={t("registry.anonymize.title", { name })} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack
        gap="md"
        component="form"
        onSubmit={(e) => {
          e.preventDefault();
          run();
        }}
      >
        <Text size="sm">{t("registry.anonymize.body")}</Text>
        <TextInput label={t("registry.anonymize.type", { name })} value={typed} onChange={(e) => setTyped(e.currentTarget.value)} data-autofocus autoComplete="off" />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button type="submit" color="red.8" disabled={!matches} loading={anonymize.isPending}>
            {t("registry.anonymize.confirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
