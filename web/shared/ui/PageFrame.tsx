// The frame of every page: its one h1, a short introduction, the primary actions top right,
// and the document title naming the page and the marina.
import { Group, Stack, Text, Title } from "@mantine/core";
import { useEffect, type ReactNode } from "react";

export function useDocumentTitle(parts: readonly (string | undefined)[]): void {
  const title = [...parts.filter((p): p is string => !!p), "vorlo"].join(" · ");
  useEffect(() => {
    document.title = title;
  }, [title]);
}

export function PageFrame(props: {
  title: string;
  intro?: ReactNode;
  marina?: string;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  useDocumentTitle([props.title, props.marina]);
  return (
    <Stack gap="md">
      <Group justify="space-between" align="flex-start" wrap="wrap" gap="sm">
        <Stack gap={4}>
          <Title order={1}>{props.title}</Title>
          {props.intro !== undefined && (
            <Text c="gray.7" size="sm">
              {props.intro}
            </Text>
          )}
        </Stack>
        {props.actions !== undefined && <Group gap="xs">{props.actions}</Group>}
      </Group>
      {props.children}
    </Stack>
  );
}
