// Payment requests: the list by state, and a new request for a customer's open charges, sent by
// mail or not; the pay link the server answers with is shown to copy.
import {
  Button,
  Checkbox,
  CopyButton,
  Group,
  Modal,
  Select,
  Stack,
  Switch,
  Text,
  TextInput,
} from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import {
  CursorPager,
  DataTable,
  type Column,
} from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useCancelPaymentRequest,
  useCreatePaymentRequest,
  useOpenCharges,
  usePaymentRequests,
  useSendPaymentRequest,
  type PaymentRequest,
} from "./api";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { notifications } from "@mantine/notifications";
import { CustomerPicker, StateBadge, useFormat } from "./common";
import { REQUEST_STATES, type BillingSearch } from "./search";
import { BulkRequestsDialog } from "./BulkRequestsDialog";

export function RequestsTab(props: {
  api: Api;
  marinaId: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const { search, setSearch } = props;
  const [creating, setCreating] = useState(false);
  const [bulk, setBulk] = useState(false);
  const [cancelling, setCancelling] = useState<PaymentRequest | undefined>();
  const sendAgain = useSendPaymentRequest(props.api, props.marinaId);
  const cancel = useCancelPaymentRequest(props.api, props.marinaId);
  const reload = () => void list.refetch();
  const pages = useCursorPages(
    search.cursor,
    (c) => setSearch({ cursor: c }),
    search.rstate ?? "",
  );
  const list = usePaymentRequests(
    props.api,
    props.marinaId,
    search.rstate,
    pages.cursor,
  );
  const columns: Column<PaymentRequest>[] = [
    {
      id: "customer",
      header: t("billing.charge.customer"),
      cell: (r) => r.customer.display_name ?? "—",
    },
    {
      id: "charges",
      header: t("billing.requests.charges"),
      cell: (r) => r.charges.map((c) => c.number).join(", "),
      wide: true,
    },
    {
      id: "created",
      header: t("billing.requests.created"),
      cell: (r) => fmt.instant(r.created_at),
      wide: true,
    },
    {
      id: "sent",
      header: t("billing.requests.sent"),
      cell: (r) =>
        r.sent_at ? fmt.instant(r.sent_at) : t("billing.requests.notSent"),
      wide: true,
    },
    {
      id: "state",
      header: t("billing.charge.state"),
      cell: (r) => (
        <StateBadge
          state={r.status}
          label={t(`billing.requestStates.${r.status}`)}
        />
      ),
    },
    {
      id: "amount",
      header: t("billing.payment.amount"),
      cell: (r) => fmt.money(r.amount_cents, r.currency),
      align: "right",
    },
    {
      id: "actions",
      header: t("billing.exports.actions"),
      cell: (r) =>
        r.status === "open" ? (
          <Group gap={4} wrap="nowrap">
            <Button
              size="compact-sm"
              variant="default"
              loading={
                sendAgain.isPending && sendAgain.variables?.request.id === r.id
              }
              aria-label={t("billing.requests.sendOf", {
                name: r.customer.display_name ?? "",
              })}
              onClick={() =>
                sendAgain.mutate(
                  { request: r },
                  {
                    onSuccess: () =>
                      notifications.show({
                        color: "green",
                        message: t("billing.requests.sentAgain", {
                          name: r.customer.display_name ?? "",
                        }),
                      }),
                    onError: (err) =>
                      handleProblem(t, err, { onReload: reload }),
                  },
                )
              }
            >
              {t("billing.requests.sendAgain")}
            </Button>
            <Button
              size="compact-sm"
              variant="light"
              color="red"
              aria-label={t("billing.requests.cancelOf", {
                name: r.customer.display_name ?? "",
              })}
              onClick={() => setCancelling(r)}
            >
              {t("billing.requests.cancel")}
            </Button>
          </Group>
        ) : null,
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end">
        <Select
          label={t("billing.charge.state")}
          data={REQUEST_STATES.map((s) => ({
            value: s,
            label: t(`billing.requestStates.${s}`),
          }))}
          value={search.rstate ?? null}
          onChange={(v) =>
            setSearch({ rstate: (v ?? undefined) as BillingSearch["rstate"] })
          }
          clearable
          placeholder={t("billing.common.all")}
          w={180}
        />
        <Group gap="xs">
          <Button variant="default" onClick={() => setBulk(true)}>
            {t("billing.bulk.title")}
          </Button>
          <Button onClick={() => setCreating(true)}>
            {t("billing.requests.create")}
          </Button>
        </Group>
      </Group>
      <DataTable
        label={t("billing.requests.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{
          title: t("billing.requests.empty"),
          hint: t("billing.requests.emptyHint"),
        }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() =>
              list.data?.next_cursor && pages.next(list.data.next_cursor)
            }
            busy={list.isFetching}
          />
        }
      />
      <Confirm
        opened={cancelling !== undefined}
        title={t("billing.requests.cancelTitle")}
        body={t("billing.requests.cancelExplain", {
          name: cancelling?.customer.display_name ?? "",
          amount: cancelling
            ? fmt.money(cancelling.amount_cents, cancelling.currency)
            : "",
        })}
        action={t("billing.requests.cancelConfirm")}
        busy={cancel.isPending}
        onClose={() => setCancelling(undefined)}
        onConfirm={() =>
          cancelling &&
          cancel.mutate(cancelling, {
            onSuccess: () => {
              setCancelling(undefined);
              notifications.show({
                color: "green",
                message: t("billing.requests.cancelled"),
              });
            },
            onError: (err) => handleProblem(t, err, { onReload: reload }),
          })
        }
      />
      {bulk && (
        <BulkRequestsDialog
          api={props.api}
          marinaId={props.marinaId}
          onClose={() => setBulk(false)}
        />
      )}
      {creating && (
        <CreateRequestDialog
          api={props.api}
          marinaId={props.marinaId}
          onClose={() => setCreating(false)}
        />
      )}
    </Stack>
  );
}

function CreateRequestDialog(props: {
  api: Api;
  marinaId: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const create = useCreatePaymentRequest(props.api, props.marinaId, action);
  const [customer, setCustomer] = useState<string | undefined>();
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [send, setSend] = useState(true);
  const [expires, setExpires] = useState("");
  const [url, setUrl] = useState<string | undefined>();
  const open = useOpenCharges(props.api, props.marinaId, customer);
  const submit = () => {
    if (customer === undefined) return;
    create.mutate(
      {
        customer_id: customer,
        charge_ids: picked.size > 0 ? [...picked] : undefined,
        send,
        expires_on: expires || undefined,
      },
      {
        onSuccess: (r) => setUrl(r.url ?? ""),
        onError: (err) => handleProblem(t, err),
      },
    );
  };
  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t("billing.requests.create")}
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      {url !== undefined ? (
        <Stack gap="sm">
          <Text size="sm" fw={600} role="status">
            {send
              ? t("billing.requests.createdSent")
              : t("billing.requests.createdNotSent")}
          </Text>
          {url !== "" && (
            <Group align="flex-end" wrap="nowrap">
              <TextInput
                label={t("billing.requests.payLink")}
                value={url}
                readOnly
                style={{ flex: 1 }}
                data-testid="pay-link"
              />
              <CopyButton value={url}>
                {({ copied, copy }) => (
                  <Button variant="default" onClick={copy}>
                    {copied
                      ? t("billing.common.copied")
                      : t("billing.common.copy")}
                  </Button>
                )}
              </CopyButton>
            </Group>
          )}
          <Group justify="flex-end">
            <Button onClick={props.onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      ) : (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Stack gap="sm">
            <CustomerPicker
              api={props.api}
              marinaId={props.marinaId}
              label={t("billing.charge.customer")}
              value={customer}
              onChange={(id) => setCustomer(id)}
              required
            />
            {customer !== undefined &&
              (open.isPending ? (
                <LoadingRows rows={2} />
              ) : (open.data ?? []).length === 0 ? (
                <Text size="sm" c="gray.7">
                  {t("billing.requests.noOpenCharges")}
                </Text>
              ) : (
                <Stack
                  gap={4}
                  role="group"
                  aria-label={t("billing.requests.charges")}
                >
                  <Text size="sm" fw={600}>
                    {t("billing.requests.chargesHint")}
                  </Text>
                  {(open.data ?? []).map((c) => (
                    <Checkbox
                      key={c.id}
                      checked={picked.has(c.id)}
                      onChange={(e) => {
                        const on = e.currentTarget.checked;
                        setPicked((p) => {
                          const n = new Set(p);
                          if (on) n.add(c.id);
                          else n.delete(c.id);
                          return n;
                        });
                      }}
                      label={`${c.number} · ${fmt.date(c.due_on)} · ${fmt.money(c.residual_cents)}`}
                    />
                  ))}
                </Stack>
              ))}
            <TextInput
              type="date"
              label={t("billing.requests.expires")}
              value={expires}
              onChange={(e) => setExpires(e.currentTarget.value)}
              w={200}
            />
            <Switch
              label={t("billing.requests.send")}
              checked={send}
              onChange={(e) => setSend(e.currentTarget.checked)}
            />
            <Group justify="flex-end">
              <Button variant="default" onClick={props.onClose}>
                {t("common.cancel")}
              </Button>
              <Button
                type="submit"
                loading={create.isPending}
                disabled={customer === undefined}
              >
                {t("billing.requests.create")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}
