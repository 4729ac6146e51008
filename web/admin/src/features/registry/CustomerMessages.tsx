// The mails that went to one customer, newest first as the server lists them: which template or
// campaign made each, whether it was a service, promotional or transactional message, and what
// became of it.
import { Badge } from "@mantine/core";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { call, type Schemas } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import type { Scope } from "./api";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { registryPageTexts } from "./catalogue.pages";

type Message = Schemas["CustomerMessage"];
const COLOUR: Record<string, string> = { queued: "blue", sending: "orange", sent: "green", failed: "red", cancelled: "gray" };

export function CustomerMessages({ scope, customerId }: { scope: Scope; customerId: string }) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const [cursors, setCursors] = useState<(string | undefined)[]>([undefined]);
  const cursor = cursors.at(-1);
  const list = useQuery({
    queryKey: ["customer", scope.marinaId, customerId, "messages", cursor],
    queryFn: () =>
      call(
        scope.api.GET("/api/admin/v1/marinas/{marinaId}/customers/{customerId}/messages", {
          params: { path: { marinaId: scope.marinaId, customerId }, query: { cursor, limit: 50 } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
  const when = (iso?: string) => (iso === undefined ? "—" : new Intl.DateTimeFormat(i18n.language, { dateStyle: "short", timeStyle: "short" }).format(new Date(iso)));
  const columns: Column<Message>[] = [
    { id: "what", header: t("registry.customer.messageWhat"), cell: (m) => t(`registry.customer.messageTemplates.${m.template}`, { defaultValue: m.template }) },
    { id: "category", header: t("registry.customer.messageCategory"), cell: (m) => t(`registry.customer.messageCategories.${m.category}`), wide: true },
    {
      id: "status",
      header: t("registry.customer.messageStatus"),
      cell: (m) => (
        <Badge variant="dot" color={COLOUR[m.status] ?? "gray"} radius="sm">
          {t(`registry.customer.messageStatuses.${m.status}`)}
        </Badge>
      ),
    },
    { id: "created", header: t("registry.customer.messageCreated"), cell: (m) => when(m.created_at), wide: true },
    { id: "sent", header: t("registry.customer.messageSent"), cell: (m) => when(m.sent_at) },
  ];
  return (
    <DataTable<Message>
      label={t("registry.customer.messagesTable")}
      columns={columns}
      rows={list.data?.items}
      rowKey={(m) => m.id}
      loading={list.isPending}
      error={list.error ?? undefined}
      onRetry={() => void list.refetch()}
      empty={{ title: t("registry.customer.noMessages") }}
      footer={
        <CursorPager
          page={cursors.length}
          hasNext={!!list.data?.next_cursor}
          onPrevious={() => setCursors((cs) => cs.slice(0, -1))}
          onNext={() => list.data?.next_cursor && setCursors((cs) => [...cs, list.data!.next_cursor!])}
        />
      }
    />
  );
}
