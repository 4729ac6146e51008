// The till: the register's open session (or the form that opens it), the catalogue's items as
// buttons, the basket, payment by cash or card, and the session's figures and actions. Built for
// the keyboard (F2 finds an item, Enter adds the first found, F8 cash, F9 card) and for touch.
import {
  Alert,
  Button,
  Checkbox,
  Grid,
  Group,
  Paper,
  SegmentedControl,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
  Title,
  UnstyledButton,
  VisuallyHidden,
} from "@mantine/core";
import { useDebouncedValue, useHotkeys } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { EmptyState, ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  useCounterSale,
  useCurrentSession,
  useOpenSession,
  useRegisters,
  useSaleItems,
  type CashRegister,
  type CashSession,
  type CounterSaleResult,
  type SaleMethod,
} from "./api";
import { addItem, parseQuantity, setQuantity, type CartLine } from "./cart";
import { CustomerField, useFormat } from "./common";
import { FiscalDeviceStatus } from "./FiscalDevice";
import { SaleDoneDialog } from "./SaleDoneDialog";
import { SessionPanel } from "./SessionPanel";
import type { CashSearch } from "./search";

export function TillTab(props: { api: Api; marinaId: string; slug: string; search: CashSearch; setSearch: (p: Partial<CashSearch>) => void }) {
  const { t } = useTranslation();
  const registers = useRegisters(props.api, props.marinaId);
  const active = (registers.data ?? []).filter((r) => r.active);
  const register: CashRegister | undefined = active.find((r) => r.id === props.search.register) ?? active.find((r) => r.is_default) ?? active[0];
  const current = useCurrentSession(props.api, props.marinaId, register?.id);

  if (registers.isPending) return <LoadingRows rows={4} />;
  if (registers.error) return <ErrorState error={registers.error} onRetry={() => void registers.refetch()} />;
  return (
    <Stack gap="sm">
      <Group justify="space-between" wrap="wrap" gap="xs">
        {active.length > 1 ? (
          <SegmentedControl
            aria-label={t("cash.till.register")}
            data={active.map((r) => ({ value: r.id, label: r.name }))}
            value={register?.id ?? ""}
            onChange={(v) => props.setSearch({ register: v })}
          />
        ) : (
          <Text fw={600}>{register ? t("cash.till.registerOf", { name: register.name }) : t("cash.till.noRegister")}</Text>
        )}
        <FiscalDeviceStatus api={props.api} marinaId={props.marinaId} />
      </Group>
      {register === undefined ? (
        <OpenSessionForm api={props.api} marinaId={props.marinaId} registerId={undefined} />
      ) : current.isPending ? (
        <LoadingRows rows={4} />
      ) : current.error ? (
        <ErrorState error={current.error} onRetry={() => void current.refetch()} />
      ) : current.data === null ? (
        <OpenSessionForm api={props.api} marinaId={props.marinaId} registerId={register.id} registerName={register.name} />
      ) : (
        <Sale api={props.api} marinaId={props.marinaId} session={current.data} registerId={register.id}>
          <SessionPanel api={props.api} marinaId={props.marinaId} slug={props.slug} session={current.data} registerId={register.id} />
        </Sale>
      )}
    </Stack>
  );
}

function OpenSessionForm(props: { api: Api; marinaId: string; registerId: string | undefined; registerName?: string }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const open = useOpenSession(props.api, props.marinaId, action);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | undefined>();
  const submit = () => {
    const cents = text.trim() === "" ? 0 : parseMoney(text, fmt.locale);
    if (cents === undefined || cents < 0) {
      setError(t("cash.common.amountInvalid"));
      return;
    }
    setError(undefined);
    open.mutate(
      { register_id: props.registerId, float_cents: cents },
      {
        onSuccess: (s) => notifications.show({ color: "green", message: t("cash.till.opened", { float: fmt.money(s.float_cents) }) }),
        onError: (err) => handleProblem(t, err, { fields: ["float_cents"], setFieldErrors: (e) => setError(e.float_cents) }),
      },
    );
  };
  return (
    <Paper withBorder p="lg" maw={520}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Title order={2} size="h3">
            {t("cash.till.openTitle")}
          </Title>
          <Text size="sm" c="gray.7">
            {t("cash.till.openHint", { register: props.registerName ?? t("cash.till.defaultRegister") })}
          </Text>
          <TextInput
            label={t("cash.till.float")}
            description={t("cash.till.floatHint")}
            value={text}
            onChange={(e) => setText(e.currentTarget.value)}
            error={error}
            inputMode="decimal"
            rightSection="€"
            size="md"
            data-autofocus
            autoFocus
          />
          <Group justify="flex-end">
            <Button type="submit" size="md" loading={open.isPending}>
              {t("cash.till.open")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Paper>
  );
}

function itemName(i: { name: { it: string; en?: string } }, lang: string): string {
  return (lang === "en" ? i.name.en : undefined) ?? i.name.it;
}

/** The items on the left, the basket with its payment and then the session on the right. */
function Sale(props: { api: Api; marinaId: string; session: CashSession; registerId: string; children: ReactNode }) {
  const { t, i18n } = useTranslation();
  const action = useActionKey();
  const sale = useCounterSale(props.api, props.marinaId, action);
  const [q, setQ] = useState("");
  const [dq] = useDebouncedValue(q, 150);
  const items = useSaleItems(props.api, props.marinaId, dq);
  const [lines, setLines] = useState<CartLine[]>([]);
  const [customer, setCustomer] = useState<{ id: string; name: string } | undefined>();
  const [fiscal, setFiscal] = useState(true);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [done, setDone] = useState<CounterSaleResult | undefined>();
  const searchRef = useRef<HTMLInputElement>(null);

  const add = (i: NonNullable<typeof items.data>[number]) => {
    setLines((l) => addItem(l, { itemId: i.id, code: i.code, name: itemName(i, i18n.language), unit: i.unit }));
    setErrors({});
  };
  const pay = (method: SaleMethod) => {
    if (lines.length === 0) {
      setErrors({ lines: t("cash.sale.emptyBasket") });
      return;
    }
    if (customer === undefined && !fiscal) {
      setErrors({ customer_id: t("cash.sale.customerNeeded") });
      return;
    }
    setErrors({});
    sale.mutate(
      {
        customer_id: customer?.id,
        lines: lines.map((l) => ({ item_id: l.itemId, qty_milli: l.qtyMilli })),
        payment: { method, register_id: props.registerId },
        fiscal_document: fiscal,
        receipt: "print",
      },
      {
        onSuccess: (r) => {
          setDone(r);
          setLines([]);
          setCustomer(undefined);
          setQ("");
        },
        onError: (err) =>
          handleProblem(t, err, {
            fields: ["lines", "customer_id", "payment.amount_cents", "receipt"],
            setFieldErrors: (e) => setErrors({ ...e, ...(e["payment.amount_cents"] ? { lines: e["payment.amount_cents"] } : {}) }),
          }),
      },
    );
  };
  useHotkeys(
    [
      ["F2", () => searchRef.current?.focus()],
      ["F8", () => pay("cash")],
      ["F9", () => pay("card_pos")],
    ],
    [],
  );

  const found = items.data ?? [];
  return (
    <Grid gap="md">
      <Grid.Col span={{ base: 12, md: 7 }} order={{ base: 1, md: 1 }}>
        <Paper withBorder p="sm">
          <Stack gap="xs">
            <TextInput
              ref={searchRef}
              label={t("cash.sale.find")}
              description={t("cash.sale.findHint")}
              value={q}
              onChange={(e) => setQ(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  const first = found[0];
                  if (first) add(first);
                }
              }}
              type="search"
              size="md"
            />
            {items.isPending ? (
              <LoadingRows rows={2} height={56} />
            ) : found.length === 0 ? (
              <EmptyState title={t("cash.sale.noItems")} hint={t("cash.sale.noItemsHint")} />
            ) : (
              <div style={{ maxHeight: "min(520px, 60vh)", overflowY: "auto", padding: 2 }}>
                <SimpleGrid cols={{ base: 2, sm: 3, lg: 4 }} spacing="xs" role="group" aria-label={t("cash.sale.items")}>
                  {found.slice(0, 24).map((i) => (
                    <UnstyledButton
                      key={i.id}
                      onClick={() => add(i)}
                      aria-label={t("cash.sale.addItem", { name: itemName(i, i18n.language) })}
                      style={{
                        minHeight: 56,
                        padding: "8px 10px",
                        borderRadius: 6,
                        border: "1px solid var(--mantine-color-gray-4)",
                        background: "var(--mantine-color-gray-0)",
                      }}
                    >
                      <Text size="sm" fw={600} lineClamp={2}>
                        {itemName(i, i18n.language)}
                      </Text>
                      <Text size="xs" c="gray.7">
                        {i.code} · {t(`cash.units.${i.unit}`)}
                      </Text>
                    </UnstyledButton>
                  ))}
                </SimpleGrid>
              </div>
            )}
          </Stack>
        </Paper>
      </Grid.Col>
      <Grid.Col span={{ base: 12, md: 5 }} order={{ base: 2, md: 2 }}>
        <Stack gap="sm">
          <Paper withBorder p="sm">
            <Stack gap="xs">
              <Title order={2} size="h4">
                {t("cash.sale.basket")}
              </Title>
              {lines.length === 0 ? (
                <Text size="sm" c={errors.lines ? "red.8" : "gray.7"} role={errors.lines ? "alert" : undefined}>
                  {errors.lines ?? t("cash.sale.basketEmpty")}
                </Text>
              ) : (
                <Table aria-label={t("cash.sale.basket")} verticalSpacing={4}>
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th>{t("cash.sale.item")}</Table.Th>
                      <Table.Th w={150}>{t("cash.sale.qty")}</Table.Th>
                      <Table.Th w={40}>
                        <VisuallyHidden>{t("cash.sale.remove")}</VisuallyHidden>
                      </Table.Th>
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {lines.map((l) => (
                      <Table.Tr key={l.itemId}>
                        <Table.Td>
                          <Text size="sm" fw={600}>
                            {l.name}
                          </Text>
                          <Text size="xs" c="gray.7">
                            {l.code}
                          </Text>
                        </Table.Td>
                        <Table.Td>
                          <QtyField line={l} onChange={(q) => setLines((ls) => setQuantity(ls, l.itemId, q))} />
                        </Table.Td>
                        <Table.Td>
                          <Button
                            variant="subtle"
                            color="red"
                            size="compact-sm"
                            aria-label={t("cash.sale.removeItem", { name: l.name })}
                            onClick={() => setLines((ls) => setQuantity(ls, l.itemId, 0))}
                          >
                            ×
                          </Button>
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              )}
              {errors.lines && lines.length > 0 && (
                <Alert color="red" variant="light">
                  {errors.lines}
                </Alert>
              )}
              <CustomerField
                api={props.api}
                marinaId={props.marinaId}
                label={t("cash.sale.customer")}
                description={t("cash.sale.customerHint")}
                value={customer}
                onChange={setCustomer}
                error={errors.customer_id ?? errors.receipt}
              />
              <Checkbox
                label={t("cash.sale.fiscal")}
                description={t("cash.sale.fiscalHint")}
                checked={fiscal}
                onChange={(e) => setFiscal(e.currentTarget.checked)}
              />
              <Text size="sm" c="gray.7">
                {t("cash.sale.totalByServer")}
              </Text>
              <Text size="xs" c="gray.7">
                {t("cash.sale.keys")}
              </Text>
              <Group grow>
                <Button size="lg" onClick={() => pay("cash")} loading={sale.isPending && sale.variables.payment.method === "cash"} disabled={sale.isPending}>
                  {t("cash.sale.payCash")}
                </Button>
                <Button
                  size="lg"
                  variant="light"
                  onClick={() => pay("card_pos")}
                  loading={sale.isPending && sale.variables.payment.method === "card_pos"}
                  disabled={sale.isPending}
                >
                  {t("cash.sale.payCard")}
                </Button>
              </Group>
            </Stack>
          </Paper>
          {props.children}
        </Stack>
      </Grid.Col>
      {done !== undefined && (
        <SaleDoneDialog
          api={props.api}
          marinaId={props.marinaId}
          result={done}
          onClose={() => {
            setDone(undefined);
            searchRef.current?.focus();
          }}
        />
      )}
    </Grid>
  );
}

/** A quantity typed or stepped: − and + for whole units, the field for fractions (litres of fuel). */
function QtyField({ line, onChange }: { line: CartLine; onChange: (qtyMilli: number) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [text, setText] = useState<string | undefined>();
  const shown = text ?? fmt.qty(line.qtyMilli);
  const bad = text !== undefined && parseQuantity(text) === undefined;
  return (
    <Group gap={4} wrap="nowrap">
      <Button variant="default" size="compact-md" aria-label={t("cash.sale.less", { name: line.name })} onClick={() => onChange(line.qtyMilli - 1000)}>
        −
      </Button>
      <TextInput
        aria-label={t("cash.sale.qtyOf", { name: line.name })}
        value={shown}
        size="sm"
        w={64}
        inputMode="decimal"
        error={bad}
        onChange={(e) => setText(e.currentTarget.value)}
        onBlur={() => {
          const q = text === undefined ? undefined : parseQuantity(text);
          if (q !== undefined) onChange(q);
          setText(undefined);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") (e.currentTarget as HTMLInputElement).blur();
        }}
      />
      <Button variant="default" size="compact-md" aria-label={t("cash.sale.more", { name: line.name })} onClick={() => onChange(line.qtyMilli + 1000)}>
        +
      </Button>
    </Group>
  );
}
