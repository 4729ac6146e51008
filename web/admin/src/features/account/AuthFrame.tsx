import { Box, Center, Paper, Stack, Text, Title } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDocumentTitle } from "@vorlo/shared/ui/PageFrame";

/** The centred card of the pages outside a session. */
export function AuthFrame({ title, intro, children }: { title: string; intro?: string; children: ReactNode }) {
  const { t } = useTranslation();
  useDocumentTitle([title]);
  return (
    <Center mih="100vh" bg="gray.1" p="md" component="main">
      <Stack w="100%" maw={400} gap="md">
        <Text fw={750} size="xl" c="blue.9" ta="center" style={{ letterSpacing: "-0.02em" }}>
          vorlo <Text span c="gray.7" fw={500} size="sm">{t("app.console")}</Text>
        </Text>
        <Paper withBorder shadow="xs" p="xl" radius="md">
          <Stack gap="md">
            <Box>
              <Title order={1} size="h3">
                {title}
              </Title>
              {intro && (
                <Text size="sm" c="gray.7" mt={4}>
                  {intro}
                </Text>
              )}
            </Box>
            {children}
          </Stack>
        </Paper>
      </Stack>
    </Center>
  );
}
