// The documents generated for one record (a contract, a quote, a renewal proposal…): each with
// its state, the PDF opened in the browser through a short-lived signed link, and a failed
// render sent back to the queue. Made to sit inside any record's page.
import { Button, Group, Stack, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { documentLink, useRecordDocuments, useRetryRender, type DocumentSubjectType, type GeneratedDocument } from "./api";
import { documentsPageTexts } from "./catalogue.pages";
import { DocumentBadge } from "./parts";

export function RecordDocuments(props: {
  api: Api;
  marinaId: string;
  subjectType: DocumentSubjectType;
  subjectId: string;
  /** The section's heading level inside the host page (2 by default). */
  headingOrder?: 2 | 3;
}) {
  const { t } = usePageTexts(documentsPageTexts);
  const fmt = useFormat();
  const list = useRecordDocuments(props.api, props.marinaId, props.subjectType, props.subjectId);
  const action = useActionKey();
  const retry = useRetryRender(props.api, props.marinaId, action);
  const [opening, setOpening] = useState<string | undefined>();

  const open = async (d: GeneratedDocument) => {
    // The tab is opened inside the click, so no pop-up blocker stops it; the signed link follows.
    const tab = window.open("about:blank", "_blank");
    setOpening(d.id);
    try {
      const link = await documentLink(props.api, props.marinaId, d.id);
      if (tab) tab.location.href = link.url;
      else window.location.assign(link.url);
    } catch (err) {
      tab?.close();
      handleProblem(t, err);
    } finally {
      setOpening(undefined);
    }
  };

  const kindOf = (d: GeneratedDocument) => t(`documents.kinds.${d.kind}`) + (d.signed ? ` (${t("documents.generated.signedCopy")})` : "");

  const columns: Column<GeneratedDocument>[] = [
    { id: "kind", header: t("documents.generated.kind"), cell: kindOf },
    {
      id: "state",
      header: t("documents.generated.state"),
      cell: (d) => (
        <Stack gap={2} align="flex-start">
          <DocumentBadge status={d.status} />
          {d.status === "failed" && d.error_code && (
            <Text size="xs" c="red.8">
              {t("documents.generated.failedWith", { code: d.error_code })}
            </Text>
          )}
        </Stack>
      ),
    },
    { id: "created", header: t("documents.generated.created"), cell: (d) => fmt.instant(d.rendered_at ?? d.created_at), wide: true },
    { id: "pages", header: t("documents.generated.pages"), cell: (d) => (d.pages > 0 ? d.pages : "—"), align: "right", wide: true },
    { id: "locale", header: t("documents.generated.locale"), cell: (d) => d.locale.toUpperCase(), wide: true },
    {
      id: "actions",
      header: "",
      align: "right",
      cell: (d) => (
        <Group gap={4} justify="flex-end" wrap="nowrap">
          {d.status === "ready" && (
            <Button size="compact-xs" variant="default" onClick={() => void open(d)} loading={opening === d.id} aria-label={t("documents.generated.openOf", { kind: kindOf(d) })}>
              {t("documents.generated.open")}
            </Button>
          )}
          {d.status === "failed" && (
            <Button
              size="compact-xs"
              variant="default"
              loading={retry.isPending && retry.variables === d.id}
              aria-label={t("documents.generated.retryOf", { kind: kindOf(d) })}
              onClick={() =>
                retry.mutate(d.id, {
                  onSuccess: () => notifications.show({ color: "green", message: t("documents.generated.retried") }),
                  onError: (err) => handleProblem(t, err),
                })
              }
            >
              {t("documents.generated.retry")}
            </Button>
          )}
        </Group>
      ),
    },
  ];

  return (
    <Stack gap="xs" component="section" aria-labelledby={`docs-${props.subjectId}`}>
      <Title order={props.headingOrder ?? 2} size="h4" id={`docs-${props.subjectId}`}>
        {t("documents.generated.title")}
      </Title>
      <DataTable
        label={t("documents.generated.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(d) => d.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(d) => (d.status === "superseded" ? "muted" : undefined)}
        empty={{ title: t("documents.generated.empty"), hint: t("documents.generated.emptyHint") }}
      />
    </Stack>
  );
}
