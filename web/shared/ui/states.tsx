// What a page shows while its data comes, when there is none, and when it failed: the frame stays,
// so nothing jumps when the data arrives.
import { Alert, Button, Group, Skeleton, Stack, Text } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { problemOf, problemTitle } from "./problems";

/** Rows of grey bars where a list or a record's fields will stand. */
export function LoadingRows({ rows = 6, height = 28 }: { rows?: number; height?: number }) {
  const { t } = useTranslation();
  return (
    <Stack gap={6} role="status" aria-busy="true" aria-label={t("common.loading")}>
      {Array.from({ length: rows }, (_, i) => (
        <Skeleton key={i} h={height} />
      ))}
    </Stack>
  );
}

/** An empty list or record: what there is not, and what to do next. */
export function EmptyState({ title, hint, action }: { title: string; hint?: ReactNode; action?: ReactNode }) {
  return (
    <Stack align="center" gap={6} py="xl" ta="center">
      <Text fw={600}>{title}</Text>
      {hint !== undefined && (
        <Text size="sm" c="gray.7">
          {hint}
        </Text>
      )}
      {action}
    </Stack>
  );
}

/** A failed read: the problem's title and detail, its request id, and a retry. */
export function ErrorState({ error, onRetry }: { error: unknown; onRetry?: () => void }) {
  const { t } = useTranslation();
  const p = problemOf(error);
  return (
    <Alert color="red" variant="light" title={problemTitle(t, p)} role="alert">
      <Stack gap={6}>
        {p.detail !== undefined && p.detail !== "" && <Text size="sm">{p.detail}</Text>}
        {p.request_id !== undefined && (
          <Text size="xs" c="gray.7">
            {t("common.requestId", { id: p.request_id })}
          </Text>
        )}
        {onRetry !== undefined && (
          <Group>
            <Button size="xs" variant="light" color="red" onClick={onRetry}>
              {t("common.retry")}
            </Button>
          </Group>
        )}
      </Stack>
    </Alert>
  );
}
